/*
 * Shared machinery behind every record file. A DataFile holds a name template, folder kind, record
 * and key buffers and the record manager's file block. prepare_block builds the path from the
 * template and codes, and points the block at the DataFile's own buffers before each open. Reads
 * fill the key buffer and call BOP; writes move the caller's record into the DataFile's buffer
 * first. Counted opens share one position among callers, a failed create falls back to the
 * catalogue's specification, and the SQL back end's prefill caches are started with filters built
 * from catalogue column names.
 */
#include "datafile.h"

#include "catalogue.h"
#include "client_context.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

ConfigRecord g_config;

bool g_files_deleted_on_purpose = false;

namespace {

constexpr int CREATE_SPEC_CAPACITY = 2048;
constexpr int COLUMN_CAPACITY = 64;
// Room enough for the longer filter: "(" plus a 63-character column, " = ", 11 digits with sign
// and ")" make 79 bytes.
constexpr int FILTER_CAPACITY = 128;

void upper_case(char *text) {
    for (; *text; ++text) *text = char(std::toupper(static_cast<unsigned char>(*text)));
}

// The first 7 characters are compared, so "xxxxyyyP" counts as a post template.
bool is_post_template(const char *name) { return std::strncmp(name, "xxxxyyy", 7) == 0; }

bool is_chart_template(const char *name) {
    const size_t n = std::strlen(name);
    // A chart template has "xxxx" at offsets 4 to 7, as in "qchaxxxx.qxl".
    return n >= 8 && std::strncmp(name + 4, "xxxx", 4) == 0;
}

void copy_code(char *out, const char *code, size_t width) {
    // Copies at most `width` characters and adds no NUL; a shorter code leaves the rest of the
    // template's letters in place.
    if (code) std::memcpy(out, code, strnlen(code, width));
}

void prepare_block(DataFile &file, const char *chart_code, const char *post_code) {
    FileBlock &b = file.block;
    // Called on every open, so the block always points at this DataFile's record and key buffers.
    // The block offers the full record capacity, with the file's record size as its data length.
    BuildFileName(file.name_template, chart_code, post_code, b.name);
    char folder[BT_MAX_PATH];
    DataFileFolder(file, folder);
    Set_Path_btrv020(b.path, folder, b.name);
    std::strcpy(b.owner, BT_MODULE_OWNER);
    b.data = file.record;
    b.buffer_size = sizeof file.record;
    b.data_length = file.record_size;
    b.key = file.key;
}

// The steps after a failed open: create from the catalogue, open with the owner, set the owner,
// close. 0, or the status of the failing step (each failure reported).
int create_missing(DataFile &file, int open_status) {
    FileBlock &b = file.block;
    // The failed open is reported only when the session access level has any bit of the mask and
    // the files were not removed on purpose.
    if ((SessionAccessLevel() & 11) && !g_files_deleted_on_purpose) Report_BTRV_Error_btrv020(BT_OPEN, open_status, b.path);
    unsigned char spec[CREATE_SPEC_CAPACITY];
    const int length = catalogue_file_spec(b.name, spec, sizeof spec);
    // With no catalogue specification the file cannot be made, and the open's status is returned.
    if (length == 0) return open_status;
    PositionBlock position{};
    uint32_t spec_length = uint32_t(length);
    // The create uses a fresh local position, so the file's own block is left as prepare_block set
    // it.
    int status = QXWinBTRV(BT_CREATE, &position, spec, &spec_length, b.path, -1);
    if (status == BT_FILE_ALREADY_EXISTS) {
        // A file that exists after all is not an error for the create: the original open failure
        // is reported and the steps go on to open it.
        Report_BTRV_Error_btrv020(BT_OPEN, open_status, b.path);
    } else if (status != BT_OK) {
        Report_BTRV_Error_btrv020(BT_CREATE, status, b.path);
        return status;
    }
    status = BOP(BT_OPEN, &file.block, 0);
    if (status != BT_OK) {
        Report_BTRV_Error_btrv020(BT_OPEN, status, b.path);
        return status;
    }
    status = BOP(BT_SET_OWNER, &file.block, 0);
    if (status != BT_OK) Report_BTRV_Error_btrv020(BT_SET_OWNER, status, b.path);
    const int closed = BOP(BT_CLOSE, &file.block, 0);
    if (closed != BT_OK) Report_BTRV_Error_btrv020(BT_CLOSE, closed, b.path);
    // A set-owner failure is returned ahead of a close failure.
    return status != BT_OK ? status : closed;
}

int column_of(const DataFile &file, const char *fixed_field, char *column) {
    // Without SQL, or before the file has a position, 1 means no column; otherwise the back end's
    // answer, where 0 means a column was found.
    if (!CICOREIsUsingSQL() || !file.block.position.position) return 1;
    return CICOREGetDbColumnInfoFromFixedFieldName(file.block.name, fixed_field, column, COLUMN_CAPACITY);
}

}  // namespace

void BuildFileName(const char *name_template, const char *chart_code, const char *post_code, char *name_out) {
    std::strncpy(name_out, name_template, BT_MAX_NAME - 1);
    // strncpy does not terminate a long template, hence the explicit NUL.
    name_out[BT_MAX_NAME - 1] = 0;
    if (is_post_template(name_template)) {
        copy_code(name_out, chart_code, 4);
        upper_case(name_out);
        copy_code(name_out + 4, post_code, 3);
        // E.g. "xxxxyyyP" with "ABCD" and "123" becomes "ABCD123P.QXL".
        if (!std::strchr(name_out, '.')) std::strcat(name_out, ".QXL");
        upper_case(name_out);
        return;
    }
    upper_case(name_out);
    if (is_chart_template(name_template)) copy_code(name_out + 4, chart_code, 4);
}

void DataFileFolder(const DataFile &file, char *folder_out) {
    if (file.folder == FileFolder::Post)
        Set_Post_Path_file020(&g_config.paths, folder_out);
    else
        CopyText(folder_out, BT_MAX_PATH, g_config.paths.data_folder, BT_MAX_PATH - 1);
}

int OpenDataFile(DataFile &file, const char *chart_code, const char *post_code) {
    // Null codes become empty strings, so no characters are copied and the template's letters
    // stay.
    prepare_block(file, chart_code ? chart_code : "", post_code ? post_code : "");
    return BOP(BT_OPEN, &file.block, 0);
}

int CloseDataFile(DataFile &file, int report) {
    // The count is zeroed before the close, so later counted closes find nothing to close.
    file.open_count = 0;
    const int status = BOP(BT_CLOSE, &file.block, 0);
    if (report > 0 && status != BT_OK && status != BT_FILE_NOT_OPEN) Report_BOP_Error_btrv020(&file.block);
    return status;
}

int OpenCountedFile(DataFile &file, const char *chart_code, const char *post_code) {
    if (file.open_count == 0) {
        const int status = OpenDataFile(file, chart_code, post_code);
        if (status != BT_OK) {
            Report_BOP_Error_btrv020(&file.block);
            return status;   // a failed open is not counted, so the next open tries again
        }
    }
    // Two opens give a count of 2: the first close only drops it to 1, and the second closes the
    // file.
    ++file.open_count;
    return BT_OK;
}

int CloseCountedFile(DataFile &file, int argument) {
    // A negative argument closes at once: a count of 3 becomes 1, the decrement reaches 0 and the
    // file closes.
    if (argument < 0 && file.open_count > 0) file.open_count = 1;
    // A file never opened returns BT_OK without calling the record manager.
    if (file.open_count == 0) return BT_OK;
    if (--file.open_count > 0) return BT_OK;
    const int status = BOP(BT_CLOSE, &file.block, 0);
    if (argument > 0 && status != BT_OK && status != BT_FILE_NOT_OPEN) Report_BOP_Error_btrv020(&file.block);
    return status;
}

void ResetDataFile(DataFile &file) {
    (void)BOP(BT_CLOSE, &file.block, 0);
    file.block = FileBlock{};
    file.open_count = 0;
    std::memset(file.record, 0, sizeof file.record);
    std::memset(file.key, 0, sizeof file.key);
}

int CreateDataFile(DataFile &file, const char *chart_code, const char *post_code) {
    const int status = OpenDataFile(file, chart_code, post_code);
    if (status == BT_OK) {
        // Opened only to see that it exists: nothing of its own to lose at this close.
        (void)BOP(BT_CLOSE, &file.block, 0);
        return BT_OK;
    }
    return create_missing(file, status);
}

int OpenOrCreateDataFile(DataFile &file, const char *chart_code, const char *post_code) {
    int status = OpenDataFile(file, chart_code, post_code);
    if (status == BT_OK) return status;
    status = create_missing(file, status);
    if (status != BT_OK) return status;
    // create_missing leaves the file closed, so it is opened again here.
    status = BOP(BT_OPEN, &file.block, 0);
    if (status != BT_OK) Report_BOP_Error_btrv020(&file.block);
    return status;
}

// The key given, then zeros to the end of the key buffer. Kept out of line (and out of the
// compiler's view of its callers) so that the copy and the clearing are calls of the C library:
// for a buffer of this size the compiler would put string instructions in line, whose start
// costs far more than copying a key of a few bytes, once per record read.
[[gnu::noipa]] static void PutKey(unsigned char *to, size_t capacity, const void *key, size_t given) {
    if (given) std::memcpy(to, key, given);
    // `given` never exceeds `capacity` because ReadDataFile caps it at the key buffer's size, so
    // the length to clear cannot wrap.
    std::memset(to + given, 0, capacity - given);
}

int ReadDataFile(DataFile &file, int operation, const void *key, int key_size, int key_number) {
    // A null key or a non-positive size puts no key bytes and clears the whole key buffer.
    const size_t given = key && key_size > 0 ? std::min<size_t>(size_t(key_size), sizeof file.key) : 0;
    PutKey(file.key, sizeof file.key, key, given);
    // Set back before every read so the read always offers the whole record buffer, whatever an
    // earlier call left there.
    file.block.buffer_size = sizeof file.record;
    return BOP(operation, &file.block, key_number);
}

int ReadMatching(DataFile &file, int operation, const void *key, int key_size, int leading_bytes, int key_number) {
    const int status = ReadDataFile(file, operation, key, key_size, key_number);
    if (status != BT_OK || leading_bytes <= 0 || !key) return status;
    // The smaller of leading_bytes and key_size, capped at the key buffer: leading 8 with a
    // 16-byte key compares 8 bytes.
    const size_t compared = std::min<size_t>(size_t(std::min(leading_bytes, key_size)), sizeof file.key);
    if (std::memcmp(file.key, key, compared) == 0) return status;
    // Also stored in the block, so a later error report on the block sees the mismatch.
    file.block.status = BT_KEY_NOT_FOUND;
    return BT_KEY_NOT_FOUND;
}

int CopyRecordOut(const DataFile &file, void *buffer, uint32_t capacity) {
    if (!buffer) return BT_OK;
    // E.g. a 300-byte record into a 200-byte buffer copies 200 bytes and returns
    // BT_DATA_BUFFER_TOO_SHORT.
    const uint32_t length = std::min<uint32_t>(file.block.data_length, sizeof file.record);
    std::memcpy(buffer, file.record, std::min(length, capacity));
    return length > capacity ? BT_DATA_BUFFER_TOO_SHORT : BT_OK;
}

int WriteDataFile(DataFile &file, int operation, const void *record, uint32_t length, int key_number) {
    // The remainder strips the lock bias, so a biased delete is still recognised.
    if (operation % BT_LOCK_BIAS == BT_DELETE) {
        const uint32_t kept = file.block.data_length;
        const int status = BOP(operation, &file.block, key_number);
        // The length of the record last read is restored after the delete.
        file.block.data_length = kept;
        return status;
    }
    // The failure status is also stored in the block.
    if (!record || length > sizeof file.record) return file.block.status = BT_DATA_BUFFER_TOO_SHORT;
    // memmove, since the caller may pass a part of file.record itself.
    if (record != file.record) std::memmove(file.record, record, length);
    file.block.data = file.record;
    file.block.data_length = length;
    return BOP(operation, &file.block, key_number);
}

void DataFileTitlePath(const DataFile &file, char *out) {
    char folder[BT_MAX_PATH];
    DataFileFolder(file, folder);
    char path[BT_MAX_PATH];
    Set_Path_btrv020(path, folder, "");
    // The unbuilt template, as it is spelled, follows the folder.
    std::snprintf(out, BT_MAX_PATH, "%s%s", path, file.name_template);
}

void FormatEqualsFilter(char *out, int capacity, const char *column, int32_t value) {
    std::snprintf(out, size_t(capacity), "(%s = %i)", column, value);
}

void FormatPositiveFilter(char *out, int capacity, const char *column) {
    std::snprintf(out, size_t(capacity), "(%s > 0)", column);
}

int StartPrefillEquals(DataFile &file, const char *fixed_field, int32_t value, int key_number) {
    char column[COLUMN_CAPACITY];
    if (column_of(file, fixed_field, column) != 0) return 0;
    char filter[FILTER_CAPACITY];
    FormatEqualsFilter(filter, sizeof filter, column, value);
    // A nonzero result is the cache handle, which goes to AnnouncePrefill and DropPrefill.
    return CICOREUsePrefillCacheEmulator2(&file.block.position, key_number, filter);
}

int StartPrefillPositive(DataFile &file, const char *fixed_field, int key_number) {
    char column[COLUMN_CAPACITY];
    if (column_of(file, fixed_field, column) != 0) return 0;
    char filter[FILTER_CAPACITY];
    FormatPositiveFilter(filter, sizeof filter, column);
    return CICOREUsePrefillCacheEmulator2(&file.block.position, key_number, filter);
}

int AnnouncePrefill(int prefill) { return prefill ? CICOREUsePrefillCacheForNextCall2(prefill) : 0; }

void DropPrefill(int prefill) {
    if (prefill) (void)CICOREDropPrefillCacheEmulator2(prefill);   // dropping a cache cannot fail
}
