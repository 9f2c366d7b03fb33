// The record manager's calls: file blocks, handles, paths, access check, error reports, file
// deletion and searches, and the SQL back end's companion calls.
#include "recordmanager.h"

#include "rm_engine.h"
#include "rm_names.h"
#include "ui.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace qx::rm;

namespace {

// Copies at most capacity-1 bytes and always terminates, so capacity 4 and "abcdef" give "abc". A
// null buffer or a zero capacity writes nothing.
void copy_text(char *out, size_t capacity, const std::string &text) {
    if (!out || capacity == 0) return;
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

const char *status_text(int status) {
    switch (status) {
    case BT_OK: return "success";
    case BT_INVALID_OPERATION: return "invalid operation";
    case BT_IO_ERROR: return "I/O error";
    case BT_FILE_NOT_OPEN: return "file not open";
    case BT_KEY_NOT_FOUND: return "key value not found";
    case BT_DUPLICATE_KEY: return "duplicate key value";
    case BT_INVALID_KEY_NUMBER: return "invalid key number";
    case BT_INVALID_POSITIONING: return "invalid positioning";
    case BT_END_OF_FILE: return "end of file";
    case BT_KEY_NOT_MODIFIABLE: return "key field not modifiable";
    case BT_INVALID_FILE_NAME: return "invalid file name";
    case BT_FILE_NOT_FOUND: return "file not found";
    case BT_DISK_FULL: return "disk full";
    case BT_KEY_BUFFER_TOO_SHORT: return "key buffer too short";
    case BT_DATA_BUFFER_TOO_SHORT: return "data buffer too short";
    case BT_CREATE_IO_ERROR: return "cannot create file";
    case BT_INVALID_KEY_SPEC: return "invalid key specification";
    case BT_INVALID_RECORD_LENGTH: return "invalid record length";
    case BT_NOT_A_RECORD_FILE: return "not a record file";
    case BT_ACCESS_DENIED: return "access denied";
    case BT_INVALID_OWNER: return "invalid owner name";
    case BT_FILE_ALREADY_EXISTS: return "file already exists";
    case BT_RECORD_CONFLICT: return "record changed by another user";
    case BT_RECORD_LOCKED: return "record in use";
    case BT_FILE_LOCKED: return "file in use";
    default: return "unexpected status";
    }
}

const char *operation_text(int operation) {
    // The remainder drops any lock bias, so a locked get equal is still named "get equal".
    switch (operation % BT_LOCK_BIAS) {
    case BT_OPEN: return "open";
    case BT_CLOSE: return "close";
    case BT_INSERT: return "insert";
    case BT_UPDATE: return "update";
    case BT_DELETE: return "delete";
    case BT_GET_EQUAL: return "get equal";
    case BT_GET_NEXT: return "get next";
    case BT_GET_PREVIOUS: return "get previous";
    case BT_GET_GREATER: return "get greater";
    case BT_GET_GREATER_OR_EQUAL: return "get greater or equal";
    case BT_GET_LESS: return "get less";
    case BT_GET_LESS_OR_EQUAL: return "get less or equal";
    case BT_GET_FIRST: return "get first";
    case BT_GET_LAST: return "get last";
    case BT_CREATE: return "create";
    case BT_UNLOCK: return "unlock";
    case BT_SET_OWNER: return "set owner";
    default: return "operation";
    }
}

// Only insert and update send a record. Delete and the gets count as reads for the length passed.
bool is_write(int operation) {
    const int base = operation % BT_LOCK_BIAS;
    return base == BT_INSERT || base == BT_UPDATE;
}

// A status the database server gave comes with its reason, on a line of its own.
std::string with_server_reason(const std::string &text, int status) {
    const std::string reason = qx::rm::server_reason(status);
    return reason.empty() ? text : text + "\n" + reason;
}

// The module's error report: one message naming the status, the operation and the file.
void report(int operation, int status, const char *path) {
    // Text past 511 characters is cut by snprintf.
    char text[512];
    std::snprintf(text, sizeof text, "Record manager status %d (%s) on %s of %s", status,
                  status_text(status), operation_text(operation), path && *path ? path : "(no file)");
    qx::ui::current().message("Record Manager Error", with_server_reason(text, status));
}

// Buffers are zero-filled. The record gets one byte beyond its capacity, and the key gets at least
// BT_MAX_KEY_LENGTH bytes. A fixed length of 0 or less falls back to the key length, so (0, 200,
// 10) gives record capacity 200 and fixed length 10. If either buffer fails, everything allocated
// is freed and null is returned.
BtHandle *new_handle(int fixed_length, int record_length, int key_length) {
    auto *h = static_cast<BtHandle *>(std::calloc(1, sizeof(BtHandle)));
    if (!h) return nullptr;
    h->record_capacity = uint32_t(record_length > 0 ? record_length : 0);
    h->key_capacity = uint32_t(std::max(key_length, BT_MAX_KEY_LENGTH));
    h->record = static_cast<unsigned char *>(std::calloc(1, h->record_capacity + 1));
    h->key = static_cast<unsigned char *>(std::calloc(1, h->key_capacity));
    h->fixed_length = uint32_t(fixed_length > 0 ? fixed_length : key_length);
    if (!h->record || !h->key) {
        std::free(h->record);
        std::free(h->key);
        std::free(h);
        return nullptr;
    }
    return h;
}

void free_handle(BtHandle *h) {
    if (!h) return;
    std::free(h->record);
    std::free(h->key);
    std::free(h);
}

}  // namespace

namespace qx::rm {

// Example text: "Record manager status N (text) on commit of F", with the server's reason on a
// second line when one is given.
std::string commit_failure_text(const CommitFailure &failure) {
    return with_server_reason("Record manager status " + std::to_string(failure.status) + " (" +
                                  status_text(failure.status) + ") on commit of " +
                                  (failure.file.empty() ? "(no file)" : failure.file),
                              failure.status);
}

std::string status_message(int status) {
    return with_server_reason("Record manager status " + std::to_string(status) + " (" + status_text(status) + ")",
                              status);
}

}  // namespace qx::rm

// Every record call in this file goes through here to execute.
int QXWinBTRV(int operation, PositionBlock *position, void *data, uint32_t *data_length, void *key,
              int key_number) {
    return execute(operation, position, data, data_length, key, key_number);
}

// The base operation picks what is passed. Open sends the owner name with its terminator as data
// and the path as key, create sends the specification, and set owner sends the owner as both.
// Writes send data_length. Reads offer buffer_size, or data_length when buffer_size is 0, and take
// back the length read on success or on a too-short buffer. The status is kept in the block either
// way.
int BOP(int operation, FileBlock *block, int key_number) {
    if (!block) return BT_FILE_NOT_OPEN;
    const int base = operation % BT_LOCK_BIAS;
    uint32_t length;
    int status;
    switch (base) {
    case BT_OPEN:
        length = uint32_t(std::strlen(block->owner) + 1);
        status = QXWinBTRV(operation, &block->position, block->owner, &length, block->path, key_number);
        break;
    case BT_CREATE:
        length = block->data_length;
        status = QXWinBTRV(operation, &block->position, block->data, &length, block->path, key_number);
        break;
    case BT_SET_OWNER:
        length = uint32_t(std::strlen(block->owner) + 1);
        status = QXWinBTRV(operation, &block->position, block->owner, &length, block->owner, key_number);
        break;
    default: {
        unsigned char scratch_key[BT_MAX_KEY_LENGTH];
        // A block without a key buffer gets a stack buffer that is dropped after the call.
        void *key = block->key ? block->key : scratch_key;
        if (is_write(operation)) {
            length = block->data_length;
            status = QXWinBTRV(operation, &block->position, block->data, &length, key, key_number);
        } else {
            length = block->buffer_size ? block->buffer_size : block->data_length;
            status = QXWinBTRV(operation, &block->position, block->data, &length, key, key_number);
            if (status == BT_OK || status == BT_DATA_BUFFER_TOO_SHORT) block->data_length = length;
        }
    }
    }
    block->status = status;
    return status;
}

// open_mode travels as the key number of the open. The sizes are used only when a new handle is
// made. A handle that is given but not open is reused as it is, with its old buffer sizes.
int _btopen(BtHandle **handle, int open_mode, int fixed_length, int record_length, int key_length,
            const char *folder, const char *name, const char *owner, int report_errors,
            const char *source, int line, int wait) {
    (void)line;
    (void)wait;
    if (!handle) return BT_FILE_NOT_OPEN;
    // A handle still open is closed (and freed) first; a failure of its file answers the open. A
    // position left from before every file was closed answers "not open", which is no failure here.
    if (*handle && (*handle)->position.position) {
        const int closed = _btclose(handle, source, line, report_errors);
        if (closed != BT_OK && closed != BT_FILE_NOT_OPEN) return closed;
    }
    // After a close *handle is null, so the reopened handle gets buffers of the new sizes.
    if (!*handle) *handle = new_handle(fixed_length, record_length, key_length);
    BtHandle *h = *handle;
    if (!h) return BT_IO_ERROR;
    Set_Path_btrv020(h->path, folder, name);
    copy_text(h->source, sizeof h->source, source ? source : "");
    const char *who = owner ? owner : "";
    // The owner's length counts its terminator, and a null owner sends an empty name.
    uint32_t length = uint32_t(std::strlen(who) + 1);
    h->status = QXWinBTRV(BT_OPEN, &h->position, const_cast<char *>(who), &length, h->path, open_mode);
    if (h->status != BT_OK && report_errors) Report_BTRV_Error_btrv020(BT_OPEN, h->status, h->path);
    return h->status;
}

// Opens with mode 0 and never reports errors.
int _tldopen(BtHandle **handle, int fixed_length, int record_length, int key_length, const char *folder,
             const char *name, const char *owner, const char *source, int line) {
    return _btopen(handle, 0, fixed_length, record_length, key_length, folder, name, owner, 0, source,
                   line, 0);
}

int _bt(int operation, BtHandle *handle, int key_number) {
    if (!handle) return BT_FILE_NOT_OPEN;
    uint32_t length;
    if (is_write(operation)) {
        // A write longer than the buffer is refused here, before any call to execute.
        if (handle->data_length > handle->record_capacity) return handle->status = BT_DATA_BUFFER_TOO_SHORT;
        length = handle->data_length;
    } else {
        // A read offers the whole buffer and records the length actually read.
        length = handle->record_capacity;
    }
    handle->status = QXWinBTRV(operation, &handle->position, handle->record, &length, handle->key, key_number);
    if (!is_write(operation) && (handle->status == BT_OK || handle->status == BT_DATA_BUFFER_TOO_SHORT))
        handle->data_length = length;
    return handle->status;
}

// Frees the handle and nulls the caller's pointer even when the close fails. The close itself is
// sent only when the position shows an open file.
int _btclose(BtHandle **handle, const char *source, int line, int report_errors) {
    (void)source;
    (void)line;
    if (!handle || !*handle) return BT_FILE_NOT_OPEN;
    BtHandle *h = *handle;
    int status = BT_OK;
    if (h->position.position) {
        uint32_t length = 0;
        status = QXWinBTRV(BT_CLOSE, &h->position, nullptr, &length, nullptr, 0);
        if (status != BT_OK && report_errors) Report_BTRV_Error_btrv020(BT_CLOSE, status, h->path);
    }
    free_handle(h);
    *handle = nullptr;
    return status;
}

int _tldclose(BtHandle **handle, const char *source, int line) { return _btclose(handle, source, line, 0); }

int _btcreate(const char *folder, const char *name, const void *specification, int specification_length,
              const char *owner, const char *source, int line, int report_errors) {
    (void)source;
    (void)line;
    char path[BT_MAX_PATH];
    Set_Path_btrv020(path, folder, name);
    // A missing specification or a non-positive length fails before any call.
    if (!specification || specification_length <= 0) return BT_INVALID_RECORD_LENGTH;
    uint32_t length = uint32_t(specification_length);
    PositionBlock position{};
    // The file is made with key number -1. An owner is then set by opening the file, setting the
    // owner and closing it.
    int status = QXWinBTRV(BT_CREATE, &position, const_cast<void *>(specification), &length, path, -1);
    if (status == BT_OK && owner && *owner) {
        char who[BT_OWNER_LENGTH] = {};
        // An owner longer than BT_OWNER_LENGTH-1 characters is cut.
        copy_text(who, sizeof who, owner);
        uint32_t owner_length = sizeof who;
        status = QXWinBTRV(BT_OPEN, &position, who, &owner_length, path, 0);
        if (status == BT_OK) {
            status = QXWinBTRV(BT_SET_OWNER, &position, who, &owner_length, who, 0);
            uint32_t none = 0;
            const int closed = QXWinBTRV(BT_CLOSE, &position, nullptr, &none, nullptr, 0);
            // The close status counts only when setting the owner succeeded, so the first failure
            // is the one returned and reported.
            if (status == BT_OK) status = closed;
        }
    }
    if (status != BT_OK && report_errors) Report_BTRV_Error_btrv020(BT_CREATE, status, path);
    return status;
}

void Set_Path_btrv020(char *path_out, const char *folder, const char *name) {
    // Null parts count as empty, and the joined path is cut to BT_MAX_PATH-1 characters.
    copy_text(path_out, BT_MAX_PATH, join_path(folder ? folder : "", name ? name : ""));
}

void Set_Post_Path_file020(const RmConfiguration *configuration, char *folder_out) {
    if (!configuration) {
        copy_text(folder_out, BT_MAX_PATH, "");
        return;
    }
    // The post folder is used when it is set, otherwise the data folder. No configuration gives an
    // empty folder.
    const char *folder = configuration->post_folder[0] ? configuration->post_folder : configuration->data_folder;
    copy_text(folder_out, BT_MAX_PATH, folder);
}

int Check_Access_btrv020_ex(const void *session, int access_level, int report_refusal, int business_type) {
    (void)business_type;
    if (!session) return BT_OK;   // no session: a practice tool working on its own data
    const auto *bytes = static_cast<const unsigned char *>(session);
    // The granted level is two little-endian bytes at SESSION_ACCESS_LEVEL_OFFSET, and any bit
    // shared with access_level grants access. Example: granted 0x0005 passes level 0x0004 but
    // refuses 0x0002. business_type plays no part.
    const int granted = bytes[SESSION_ACCESS_LEVEL_OFFSET] | (bytes[SESSION_ACCESS_LEVEL_OFFSET + 1] << 8);
    if (granted & access_level) return BT_OK;
    if (report_refusal)
        qx::ui::current().message("Access Denied", "You do not have the access rights needed to change this data.");
    return BT_ACCESS_DENIED;
}

void Report_BOP_Error_btrv020(const FileBlock *block) {
    // A null block or a successful status shows nothing. The message names the path, or the file's
    // name when the path is empty.
    if (!block || block->status == BT_OK) return;
    char text[512];
    std::snprintf(text, sizeof text, "Record manager status %d (%s) on %s", block->status,
                  status_text(block->status), block->path[0] ? block->path : block->name);
    qx::ui::current().message("Record Manager Error", with_server_reason(text, block->status));
}

void Report_BTRV_Error_btrv020(int operation, int status, const char *path) {
    // A success is never reported.
    if (status == BT_OK) return;
    report(operation, status, path);
}

// Returns 1 when a file may be made at path. With the SQL back end, that needs a store to be
// available and the path not to be open. Otherwise nothing may exist at the resolved path, and its
// folder must be writable (the current folder when none is given). An empty path or name gives 0.
int Create_OK_btrv020(const char *path) {
    if (!path || !*path) return 0;
    if (environment().backend == Backend::Sql) {
        int status;
        return sql_store(&status) != nullptr && !is_open(path);
    }
    std::string folder, name;
    split_path(path, &folder, &name);
    if (name.empty()) return 0;
    const std::string resolved = resolve_file(path);
    if (access(resolved.c_str(), F_OK) == 0) return 0;
    return access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

// Appends an alternate collating sequence: a signature byte, the 8-byte name "UPPER" padded with
// zeros, then a 256-byte table. The table maps 'a' to 'z' onto 'A' to 'Z' (97 becomes 65) and
// every other byte to itself. Returns the new length, or -1 when the specification is missing, is
// shorter than its header, or the result would not fit.
int Create_Alt_Upper_btrv020(unsigned char *specification, int specification_length, int capacity) {
    const int needed = specification_length + int(SPEC_ACS_SIZE);
    if (!specification || specification_length < int(SPEC_HEADER_SIZE) || needed > capacity) return -1;
    unsigned char *acs = specification + specification_length;
    acs[0] = SPEC_ACS_SIGNATURE;
    std::memcpy(acs + 1, "UPPER\0\0\0", 8);
    for (int c = 0; c < 256; ++c) acs[9 + c] = (c >= 'a' && c <= 'z') ? (unsigned char)(c - 32) : (unsigned char)c;
    return needed;
}

int Delete_File_file010(const char *folder, const char *name) {
    // An empty name deletes nothing and returns 0.
    if (!name || !*name) return 0;
    return delete_files(folder ? folder : "", name);
}

// The pattern is kept in the block and the name cleared, so findnext starts at the beginning.
// Attributes play no part. Returns 0 when a name is found and -1 otherwise.
int findfirst(const char *pattern, ffblk *found, int attributes) {
    (void)attributes;
    if (!pattern || !found) return -1;
    copy_text(found->ff_pattern, sizeof found->ff_pattern, pattern);
    found->ff_name[0] = 0;
    return findnext(found);
}

int findnext(ffblk *found) {
    if (!found) return -1;
    std::string folder, pattern;
    split_path(found->ff_pattern, &folder, &pattern);
    std::string name = found->ff_name;
    // The folder's kept listing is walked from the last name found: a search lists its folder
    // once, however many names it finds.
    while (next_matching(folder, pattern, name, &name)) {
        // The journal files beside a record file are part of it, not files of their own.
        const auto dash = name.rfind('-');
        // Names ending "-wal", "-shm" or "-journal" are skipped, so "data.qxl-wal" is not
        // returned.
        if (dash != std::string::npos) {
            const std::string tail = name.substr(dash);
            if (tail == "-wal" || tail == "-shm" || tail == "-journal") continue;
        }
        copy_text(found->ff_name, sizeof found->ff_name, name);
        struct stat st {};
        // A failed stat leaves st zeroed, so the size reads 0. Attributes are always 0.
        stat(join_path(folder, name).c_str(), &st);
        found->ff_fsize = uint32_t(st.st_size);
        found->ff_attrib = 0;
        return 0;
    }
    return -1;
}

int CICOREIsUsingSQL(void) { return environment().backend == Backend::Sql ? 1 : 0; }

// Returns the number of names and a calloc'd array of strdup'd copies owned by the caller. The
// caller frees it with CICOREFreeStringArray, passing the same count. No match, or a failed array
// allocation, gives 0 and a null array.
int CICOREGetMatchingFiles(const char *pattern, char ***names_out) {
    if (!names_out) return 0;
    *names_out = nullptr;
    if (!pattern) return 0;
    std::vector<std::string> names;
    if (environment().backend == Backend::Sql) {
        names = sql_file_names(pattern);
    } else {
        ffblk found{};
        for (int rc = findfirst(pattern, &found, 0); rc == 0; rc = findnext(&found)) names.push_back(found.ff_name);
    }
    if (names.empty()) return 0;
    auto **list = static_cast<char **>(std::calloc(names.size(), sizeof(char *)));
    if (!list) return 0;
    for (size_t i = 0; i < names.size(); ++i) list[i] = strdup(names[i].c_str());
    *names_out = list;
    return int(names.size());
}

void CICOREFreeStringArray(char **names, int count) {
    if (!names) return;
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

// Returns 0 and the column's own spelling when a fixed field of the file matches regardless of
// case. Otherwise it returns 1, and the output is emptied when the arguments were valid.
int CICOREGetDbColumnInfoFromFixedFieldName(const char *file_name, const char *fixed_field, char *column_out,
                                            int column_capacity) {
    if (!file_name || !fixed_field || !column_out || column_capacity <= 0) return 1;
    for (const FixedField &f : fixed_fields_for(canonical_file_name(file_name))) {
        if (to_lower(f.column) == to_lower(fixed_field)) {
            copy_text(column_out, size_t(column_capacity), f.column);
            return 0;
        }
    }
    column_out[0] = 0;
    return 1;
}

int CICOREDeleteClientChartOverrides(const char *chart_code, int32_t business_recno, uint32_t record_type,
                                     int *deleted) {
    if (deleted) *deleted = 0;
    // A chart code is four letters or digits: nothing else may reach a file name.
    if (!chart_code || std::strlen(chart_code) != 4) return BT_INVALID_FILE_NAME;
    for (const char *c = chart_code; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return BT_INVALID_FILE_NAME;
    // Example: "ab12" gives the file QCHSAB12.QXL in the data folder.
    const std::string path = join_path(environment().data_folder, "QCHS" + to_upper(chart_code) + ".QXL");
    // Record type at offset 0, business record number at 4 (the file's fixed field f_bus_recno).
    return delete_records(path, "f_bus_recno", business_recno,
                          [&](const uint8_t *record, size_t size) {
                              // Records shorter than 8 bytes never match. Both values are read as
                              // little-endian 32-bit numbers.
                              if (size < 8) return false;
                              const uint32_t type = uint32_t(record[0]) | uint32_t(record[1]) << 8 |
                                                    uint32_t(record[2]) << 16 | uint32_t(record[3]) << 24;
                              const uint32_t recno = uint32_t(record[4]) | uint32_t(record[5]) << 8 |
                                                     uint32_t(record[6]) << 16 | uint32_t(record[7]) << 24;
                              return type == record_type && int32_t(recno) == business_recno;
                          },
                          deleted);
}

// A null filter is passed as an empty one.
int CICOREUsePrefillCacheEmulator2(PositionBlock *position, int key_number, const char *filter) {
    return prefill_start(position, key_number, filter ? filter : "");
}

int CICOREUsePrefillCacheForNextCall2(int prefill) {
    // A prefill of 0 means none, and the call returns 0 without calling prefill_announce.
    if (prefill == 0) return 0;
    return prefill_announce(prefill);
}

int CICOREDropPrefillCacheEmulator2(int prefill) {
    // A prefill of 0 again means none, so nothing is dropped and 0 is returned.
    if (prefill == 0) return 0;
    return prefill_drop(prefill);
}
