// The interop library's record files and the client check.
#include "interop_internal.h"

#include "catalogue.h"
#include "host_api.h"

#include <cstring>

namespace qx::interop {
namespace {

// The business file that BusinessExists looks a business up in, by its record number on key 0.
constexpr const char *BUSINESS_FILE = "QDAT1201.QXL";
// Size of the buffer that open() gives catalogue_file_spec when it has to build a missing file.
constexpr int CREATE_SPEC_CAPACITY = 2048;

// Where the record manager keeps the practice's record files on the file back end.
const char *data_folder() { return qx::rm::environment().data_folder.c_str(); }

// A get that found a record longer than the caller's buffer has read what the buffer holds.
bool found(int status) { return status == BT_OK || status == BT_DATA_BUFFER_TOO_SHORT; }

// Builds the start key of a client on key 0. The whole BT_MAX_KEY_LENGTH buffer is zeroed, then
// the business record number, the kind, and INT32_MIN (the lowest 32-bit value) are written as the
// three parts. The callers' greater-or-equal get starts from this key. For example, record number
// 42 and kind 2 give (42, 2, INT32_MIN).
void client_key(unsigned char *key, int32_t business_recno, int32_t kind) {
    std::memset(key, 0, BT_MAX_KEY_LENGTH);
    put_i32(key, business_recno);
    put_i32(key + 4, kind);
    put_i32(key + 8, INT32_MIN);
}

// Only the first eight bytes are compared. The walks stop at the first record whose business or
// kind differs, because key 0 keeps a client's records together.
bool same_client(const unsigned char *record, int32_t business_recno, int32_t kind) {
    return get_i32(record) == business_recno && get_i32(record + 4) == kind;
}

}  // namespace

// Whatever file the object holds is closed first, and if that close fails, its status is returned
// and nothing is opened. When create is set, a missing file is made from the catalogue's spec for
// `name` and then opened again. A file that someone else created in between counts as made.
int InteropFile::open(const char *name, bool create) {
    if (const int closed = close(); closed != BT_OK) return closed;
    char path[BT_MAX_PATH];
    Set_Path_btrv020(path, data_folder(), name);
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    int status = QXWinBTRV(BT_OPEN, &position_, owner, &length, path, 0);
    if (status == BT_FILE_NOT_FOUND && create) {
        unsigned char spec[CREATE_SPEC_CAPACITY];
        const int spec_length = catalogue_file_spec(name, spec, sizeof spec);
        const int created =
            _btcreate(data_folder(), name, spec, spec_length, BT_MODULE_OWNER, "interop", __LINE__, 0);
        if (created != BT_OK && created != BT_FILE_ALREADY_EXISTS) return created;
        // The first open call may have changed length, so it is reset before the second open.
        length = sizeof owner;
        status = QXWinBTRV(BT_OPEN, &position_, owner, &length, path, 0);
    }
    // Any status other than BT_OK leaves the object closed, so close() and the destructor do not
    // touch position_.
    open_ = status == BT_OK;
    return status;
}

int InteropFile::close() {
    if (!open_) return BT_OK;
    uint32_t length = 0;
    // open_ is cleared before the call, so a close that fails is not repeated by the destructor.
    open_ = false;
    return QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
}

int InteropFile::get(int operation, int key_number, unsigned char *key, unsigned char *record, uint32_t capacity) {
    // length carries the capacity in. The length that comes back is dropped, so callers cannot
    // tell how much of a record was read.
    uint32_t length = capacity;
    return QXWinBTRV(operation, &position_, record, &length, key, key_number);
}

int InteropFile::insert(const unsigned char *record, uint32_t length) {
    // The record is copied into a writable buffer because the call takes a non-const pointer.
    Bytes data(record, record + length);
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    return QXWinBTRV(BT_INSERT, &position_, data.data(), &length, key, 0);
}

int InteropFile::update(const unsigned char *record, uint32_t length, int key_number) {
    Bytes data(record, record + length);
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    return QXWinBTRV(BT_UPDATE, &position_, data.data(), &length, key, key_number);
}

// Deletes the record at the position left by the last get on this object.
int InteropFile::remove(int key_number) {
    uint32_t length = 0;
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    return QXWinBTRV(BT_DELETE, &position_, nullptr, &length, key, key_number);
}

bool ReadClientRecords(const char *file_name, int32_t business_recno, int32_t kind, uint32_t record_size,
                       std::vector<Bytes> *records) {
    // The output is cleared first, so on a failure it holds only the records read before that
    // failure.
    records->clear();
    InteropFile file;
    const int opened = file.open(file_name, false);
    // With create false, a missing file gives an empty list and success.
    if (opened == BT_FILE_NOT_FOUND) return true;
    if (opened != BT_OK) return false;
    unsigned char key[BT_MAX_KEY_LENGTH];
    client_key(key, business_recno, kind);
    Bytes record(record_size);
    for (int operation = BT_GET_GREATER_OR_EQUAL;; operation = BT_GET_NEXT) {
        // Each record buffer is zeroed before the get, so a shorter record leaves zeros behind it
        // rather than the bytes of the record before.
        std::fill(record.begin(), record.end(), 0);
        const int status = file.get(operation, 0, key, record.data(), record_size);
        if (status == BT_END_OF_FILE || status == BT_KEY_NOT_FOUND) return true;
        if (!found(status)) return false;
        if (!same_client(record.data(), business_recno, kind)) return true;
        records->push_back(record);
    }
}

bool DeleteClientRecords(InteropFile &file, int32_t business_recno, int32_t kind, uint32_t record_size,
                         bool (*keep_record)(const unsigned char *record, const void *context),
                         const void *context) {
    unsigned char key[BT_MAX_KEY_LENGTH];
    client_key(key, business_recno, kind);
    Bytes record(record_size);
    // The key buffer keeps the key of the record last met, deleted or kept: the walk goes on
    // after it.
    for (int operation = BT_GET_GREATER_OR_EQUAL;; operation = BT_GET_GREATER) {
        const int status = file.get(operation, 0, key, record.data(), record_size);
        if (status == BT_END_OF_FILE || status == BT_KEY_NOT_FOUND) return true;
        if (!found(status)) return false;
        if (!same_client(record.data(), business_recno, kind)) return true;
        // A null keep_record deletes every record of the client. A kept record is skipped by the
        // next greater get, just as a deleted one is.
        if (keep_record && keep_record(record.data(), context)) continue;
        if (file.remove(0) != BT_OK) return false;
    }
}

bool ValidKind(int32_t kind) { return kind == INTEROP_KIND_BUSINESS || kind == INTEROP_KIND_TYPE6; }

bool BusinessExists(int32_t business_recno) {
    // A record number of 0 or less is refused without opening the file. An unopenable file also
    // gives false.
    if (business_recno <= 0) return false;
    InteropFile file;
    if (file.open(BUSINESS_FILE, false) != BT_OK) return false;
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    put_i32(key, business_recno);
    unsigned char record[BUSINESS_RECORD_SIZE];
    return found(file.get(BT_GET_EQUAL, 0, key, record, sizeof record));
}

}  // namespace qx::interop
