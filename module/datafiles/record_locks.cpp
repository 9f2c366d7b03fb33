#include "record_locks.h"

#include "catalogue.h"
#include "client_context.h"
#include "crt.h"
#include "datafile.h"
#include "host.h"
#include "layout_locks.h"
#include "recordmanager.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *LOCK_FILE_NAME = "qdat0007.qxl";
constexpr const char *SOURCE = "record_locks";
constexpr int DELETE_RETRIES = 5;
constexpr int CREATE_SPEC_CAPACITY = 512;

// The lock file, open by handle for one call and closed on every way out (errors throw).
struct LockFile {
    BtHandle *handle = nullptr;
    LockFile() = default;
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;
    // Reached with the file open only on a way out that has its answer already; a commit failure
    // stays in the record manager's first_commit_failure.
    ~LockFile() { (void)close(); }
    // BT_OK, or the failure of what was written (its commit).
    int close() { return handle ? _btclose(&handle, SOURCE, __LINE__, 0) : BT_OK; }
};

// The lock file held open by a LockBatch: its locks and releases are one transaction.
struct Batch {
    LockFile file;
    int depth = 0;
};
Batch g_batch;

void raise_error(const char *text, int status) { _exgen_error(1, text, status, SOURCE, __LINE__); }

void raise_response(int status) {
    char text[64];
    std::snprintf(text, sizeof text, "BT Response: %ld", long(status));
    raise_error(text, status);
}

int open_once(LockFile &file) {
    return _btopen(&file.handle, 0, LOCK_RECORD_SIZE, LOCK_RECORD_SIZE, LOCK_FILE_KEY_SIZE, g_config.paths.data_folder,
                   LOCK_FILE_NAME, BT_MODULE_OWNER, 0, SOURCE, __LINE__, 0);
}

// Opens the lock file; for a lock, creates it in a data folder that has none yet.
int open_lock_file(LockFile &file, bool create) {
    int status = open_once(file);
    if (status != BT_FILE_NOT_FOUND || !create) return status;
    unsigned char spec[CREATE_SPEC_CAPACITY];
    const int length = catalogue_file_spec(LOCK_FILE_NAME, spec, sizeof spec);
    status = _btcreate(g_config.paths.data_folder, LOCK_FILE_NAME, spec, length, BT_MODULE_OWNER, SOURCE, __LINE__, 0);
    if (status != BT_OK && status != BT_FILE_ALREADY_EXISTS) return status;
    return open_once(file);
}

int32_t user_word() { return g_client.session ? int32_t(session_get16(g_client.session, SESSION_USER_WORD)) : 0; }
int16_t user_word2() { return g_client.session ? int16_t(session_get16(g_client.session, SESSION_USER_WORD2)) : 0; }

bool held_by_this_user(const unsigned char *lock) {
    return get_i32(lock + LOCK_USER) == user_word() && get_i16(lock + LOCK_USER2) == user_word2();
}

// The key of the lock file: class and the lock key padded with zeros.
void lock_file_key(const void *key, int key_length, unsigned char *out) {
    std::memset(out, 0, LOCK_FILE_KEY_SIZE);
    put_i16(out + LOCK_CLASS, LOCK_CLASS_POSTING);
    if (key && key_length > 0) std::memcpy(out + LOCK_KEY, key, size_t(key_length));
}

void fill_lock_record(int purpose, const void *key, int key_length, unsigned char *record) {
    std::memset(record, 0, LOCK_RECORD_SIZE);
    lock_file_key(key, key_length, record);
    put_i32(record + LOCK_USER, user_word());
    put_i16(record + LOCK_USER2, user_word2());
    put_i32(record + LOCK_TIME, _time32(nullptr));
    std::strncpy(reinterpret_cast<char *>(record + LOCK_PURPOSE), LockPurposeText(purpose), LOCK_PURPOSE_SIZE - 1);
}

int read_lock(BtHandle *handle, const unsigned char *file_key) {
    std::memset(handle->key, 0, handle->key_capacity);
    std::memcpy(handle->key, file_key, LOCK_FILE_KEY_SIZE);
    return _bt(BT_GET_EQUAL, handle, 0);
}

// Deletes the lock just read, reading it again and retrying while another position changed it.
bool delete_lock(BtHandle *handle, const unsigned char *file_key) {
    for (int attempt = 0;; ++attempt) {
        const int status = _bt(BT_DELETE, handle, 0);
        if (status == BT_OK) return true;
        if (status != BT_RECORD_CONFLICT || attempt == DELETE_RETRIES) return false;
        if (read_lock(handle, file_key) != BT_OK || !held_by_this_user(handle->record)) return false;
    }
}

int unlock_one(BtHandle *handle, const void *key, int key_length) {
    unsigned char file_key[LOCK_FILE_KEY_SIZE];
    lock_file_key(key, key_length, file_key);
    if (read_lock(handle, file_key) != BT_OK || !held_by_this_user(handle->record)) return 0;
    return delete_lock(handle, file_key) ? 1 : 0;
}

int unlock_all_mine(BtHandle *handle) {
    int released = 0;
    unsigned char file_key[LOCK_FILE_KEY_SIZE];
    lock_file_key(nullptr, 0, file_key);
    std::memset(handle->key, 0, handle->key_capacity);
    std::memcpy(handle->key, file_key, LOCK_FILE_KEY_SIZE);
    int status = _bt(BT_GET_GREATER_OR_EQUAL, handle, 0);
    while (status == BT_OK && get_i16(handle->record + LOCK_CLASS) == LOCK_CLASS_POSTING) {
        std::memcpy(file_key, handle->record, LOCK_FILE_KEY_SIZE);
        if (held_by_this_user(handle->record) && delete_lock(handle, file_key)) ++released;
        std::memset(handle->key, 0, handle->key_capacity);
        std::memcpy(handle->key, file_key, LOCK_FILE_KEY_SIZE);
        status = _bt(BT_GET_GREATER, handle, 0);
    }
    return released;
}

// The lock file for one call: the batch's (opened the first time it is needed) or `own`.
int lock_file_for_call(LockFile &own, bool create, BtHandle **handle) {
    LockFile &file = g_batch.depth > 0 ? g_batch.file : own;
    const int status = file.handle ? BT_OK : open_lock_file(file, create);
    *handle = file.handle;
    return status;
}

// What the call wrote holds once committed: at the end of the batch, or now when there is none.
int commit_call(LockFile &own) { return g_batch.depth > 0 ? BT_OK : own.close(); }

}  // namespace

const char *LockPurposeText(int purpose) {
    switch (purpose) {
    case LOCK_PURPOSE_POSTING: return "Posting";
    case LOCK_PURPOSE_ADJUSTMENTS: return "Adjustments";
    case LOCK_PURPOSE_POSTING_REPORT: return "Posting report";
    case LOCK_PURPOSE_ANNUAL_REPORT: return "Annual report";
    case LOCK_PURPOSE_MANAGEMENT_REPORT: return "Management report";
    case LOCK_PURPOSE_IXBRL_EDITOR: return "iXBRL Content Editor";
    default: return "";
    }
}

LockBatch::LockBatch() { ++g_batch.depth; }

LockBatch::~LockBatch() {
    if (!ended_) (void)end();
}

int LockBatch::end() {
    if (ended_) return BT_OK;
    ended_ = true;
    return --g_batch.depth == 0 ? g_batch.file.close() : BT_OK;
}

int LockRecord(int purpose, const void *key, int key_length) {
    if (key_length > LOCK_KEY_CAPACITY) {
        raise_error("Lock Key Is Too Long", 0);
        return 0;
    }
    LockFile own;
    BtHandle *h = nullptr;
    int status = lock_file_for_call(own, true, &h);
    if (status != BT_OK) {
        raise_response(status);
        return 0;
    }
    unsigned char lock[LOCK_RECORD_SIZE];
    fill_lock_record(purpose, key, key_length, lock);
    for (;;) {
        std::memcpy(h->record, lock, LOCK_RECORD_SIZE);
        h->data_length = LOCK_RECORD_SIZE;
        status = _bt(BT_INSERT, h, 0);
        if (status == BT_OK) status = commit_call(own);   // the lock holds once it is committed
        if (status == BT_OK) return 1;
        if (status != BT_DUPLICATE_KEY) break;
        // Somebody holds it: this user, another one, or nobody any more (removed in between).
        status = read_lock(h, lock);
        if (status == BT_OK) return held_by_this_user(h->record) ? 1 : 0;
        if (status != BT_KEY_NOT_FOUND) break;
    }
    raise_response(status);
    return 0;
}

int UnlockRecord(int mode, const void *key, int key_length) {
    if (mode != UNLOCK_ALL_MINE && key_length > LOCK_KEY_CAPACITY) {
        raise_error("Lock Key Is Too Long", 0);
        return 0;
    }
    LockFile own;
    BtHandle *h = nullptr;
    if (lock_file_for_call(own, false, &h) != BT_OK) return 0;
    const int released = mode == UNLOCK_ALL_MINE ? unlock_all_mine(h) : unlock_one(h, key, key_length);
    // Nothing is released until it is committed; a failure stays in first_commit_failure.
    return commit_call(own) == BT_OK ? released : 0;
}
