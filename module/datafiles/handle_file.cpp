/*
 * Opens, reads, writes and closes a record file through the handle kept in its HandleFile. When
 * the first open finds no file, it creates one from the catalogue spec. Reads and writes stage the
 * key in the handle's key buffer before calling _bt. After a read, the leading key bytes are
 * compared here and the key found is handed back. Reads, writes and deletes answer
 * BT_FILE_NOT_OPEN while no handle is set.
 */
#include "handle_file.h"

#include "catalogue.h"
#include "datafile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Room for the creation spec the catalogue builds for one file.
constexpr int CREATE_SPEC_CAPACITY = 1024;

int open_once(HandleFile &file) {
    return _btopen(&file.handle, 0, file.fixed_length, file.record_capacity, file.fixed_length,
                   g_config.paths.data_folder, file.name, BT_MODULE_OWNER, 0, file.source, __LINE__, 0);
}

void report(const HandleFile &file, int operation, int status) {
    char path[BT_MAX_PATH];
    Set_Path_btrv020(path, g_config.paths.data_folder, file.name);
    Report_BTRV_Error_btrv020(operation, status, path);
}

}  // namespace

int OpenHandleFile(HandleFile &file) {
    int status = open_once(file);
    // Only a missing file is created. A create that reports the file already exists still goes on
    // to open it.
    if (status == BT_FILE_NOT_FOUND) {
        unsigned char spec[CREATE_SPEC_CAPACITY];
        const int length = catalogue_file_spec(file.name, spec, sizeof spec);
        status = _btcreate(g_config.paths.data_folder, file.name, spec, length, BT_MODULE_OWNER, file.source,
                           __LINE__, 1);
        if (status == BT_OK || status == BT_FILE_ALREADY_EXISTS) status = open_once(file);
    }
    if (status != BT_OK) {
        // Any failure left after the create path is reported under the open operation with the
        // file's full path.
        report(file, BT_OPEN, status);
        (void)_btclose(&file.handle, file.source, __LINE__, 0);   // frees the handle; the open's status answers
    }
    return status;
}

void CloseHandleFile(HandleFile &file) {
    if (file.handle) (void)_btclose(&file.handle, file.source, __LINE__, 1);   // a failure is reported to the user
}

void ResetHandleFile(HandleFile &file) { (void)_btclose(&file.handle, file.source, __LINE__, 0); }

int ReadHandleFile(HandleFile &file, int operation, unsigned char *key, int leading_bytes, void *buffer,
                   uint32_t capacity) {
    BtHandle *h = file.handle;
    if (!h) return BT_FILE_NOT_OPEN;
    // Zeroing the whole key buffer keeps bytes of an earlier key beyond fixed_length out of the
    // request.
    std::memset(h->key, 0, h->key_capacity);
    std::memcpy(h->key, key, size_t(file.fixed_length));
    const int status = _bt(operation, h, 0);
    if (status != BT_OK) return status;
    // The comparison runs before the found key overwrites the caller's. leading_bytes is capped at
    // fixed_length, and a value of 0 or less accepts any record. Example: 4 leading bytes with a
    // fixed length of 12 compares only the first four.
    const bool other = leading_bytes > 0 && std::memcmp(h->key, key, size_t(std::min(leading_bytes, file.fixed_length))) != 0;
    std::memcpy(key, h->key, size_t(file.fixed_length));
    // The mismatch status is stored in the handle as well as returned.
    if (other) return h->status = BT_KEY_NOT_FOUND;
    // A record longer than capacity is cut to capacity bytes.
    if (buffer) std::memcpy(buffer, h->record, std::min(h->data_length, capacity));
    return BT_OK;
}

int WriteHandleFile(HandleFile &file, int operation, const unsigned char *key, const FIELD_TABLE *table) {
    BtHandle *h = file.handle;
    if (!h) return BT_FILE_NOT_OPEN;
    std::memset(h->key, 0, h->key_capacity);
    std::memcpy(h->key, key, size_t(file.fixed_length));
    // The record begins with the key as its fixed part. With a null table, data_length stays at
    // fixed_length, which makes a bare-key write.
    std::memcpy(h->record, key, size_t(file.fixed_length));
    h->data_length = uint32_t(file.fixed_length);
    if (table) {
        const int packed = Set_TLD_Rec_gfac010(h, table);
        if (packed != BT_OK) return h->status = packed;
    }
    return _bt(operation, h, 0);
}

int WriteHandleRecord(HandleFile &file, int operation, const void *record, uint32_t length) {
    BtHandle *h = file.handle;
    if (!h) return BT_FILE_NOT_OPEN;
    // A record larger than the handle's buffer is refused before any byte is copied.
    if (length > h->record_capacity) return h->status = BT_DATA_BUFFER_TOO_SHORT;
    // memmove lets record point into the handle's own buffer.
    std::memmove(h->record, record, length);
    h->data_length = length;
    return _bt(operation, h, 0);
}

int DeleteHandleRecord(HandleFile &file) { return file.handle ? _bt(BT_DELETE, file.handle, 0) : BT_FILE_NOT_OPEN; }

void HandleFileTitlePath(const HandleFile &file, char *out) {
    char path[BT_MAX_PATH];
    // The folder part comes from an empty name; the file's name is appended, and snprintf cuts the
    // result to BT_MAX_PATH.
    Set_Path_btrv020(path, g_config.paths.data_folder, "");
    std::snprintf(out, BT_MAX_PATH, "%s%s", path, file.name);
}
