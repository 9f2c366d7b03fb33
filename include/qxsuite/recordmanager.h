// Record manager: keyed record files (".QXL") behind a file back end or an SQL back end.
//
// Operation codes and statuses follow the Btrieve numbering the suite has always used.
// Every call is synchronous; a status is returned (and, for file blocks and handles, stored).
#pragma once

#include "suite_api.h"

#include <cstdint>

// ---- operation codes -------------------------------------------------------------------------
enum BtOperation : int {
    BT_OPEN = 0,
    BT_CLOSE = 1,
    BT_INSERT = 2,
    BT_UPDATE = 3,
    BT_DELETE = 4,
    BT_GET_EQUAL = 5,
    BT_GET_NEXT = 6,
    BT_GET_PREVIOUS = 7,
    BT_GET_GREATER = 8,
    BT_GET_GREATER_OR_EQUAL = 9,
    BT_GET_LESS = 10,
    BT_GET_LESS_OR_EQUAL = 11,
    BT_GET_FIRST = 12,
    BT_GET_LAST = 13,
    BT_CREATE = 14,
    BT_UNLOCK = 27,
    BT_SET_OWNER = 29,
    // Added to a get operation: single-record wait lock (100), no-wait lock (200), multiple
    // record wait (300), multiple no-wait (400). Accepted on every operation, but no record is
    // ever locked: concurrency is optimistic instead. An update or delete of a record that
    // another position or process changed since it was read returns BT_RECORD_CONFLICT (80), and
    // nothing waits. Records that must be held across a user's work are held through the
    // module's own lock service (record file "qdat0007.qxl").
    BT_LOCK_BIAS = 100,
};

// ---- statuses ----------------------------------------------------------------------------------
enum BtStatus : int {
    BT_OK = 0,
    BT_INVALID_OPERATION = 1,
    BT_IO_ERROR = 2,
    BT_FILE_NOT_OPEN = 3,
    BT_KEY_NOT_FOUND = 4,
    BT_DUPLICATE_KEY = 5,
    BT_INVALID_KEY_NUMBER = 6,
    BT_INVALID_POSITIONING = 8,
    BT_END_OF_FILE = 9,
    BT_KEY_NOT_MODIFIABLE = 10,
    BT_INVALID_FILE_NAME = 11,
    BT_FILE_NOT_FOUND = 12,
    BT_DISK_FULL = 18,
    BT_KEY_BUFFER_TOO_SHORT = 21,
    BT_DATA_BUFFER_TOO_SHORT = 22,
    BT_CREATE_IO_ERROR = 25,
    BT_INVALID_KEY_SPEC = 27,
    BT_INVALID_RECORD_LENGTH = 28,
    BT_NOT_A_RECORD_FILE = 30,
    BT_ACCESS_DENIED = 46,
    BT_INVALID_OWNER = 51,
    BT_FILE_ALREADY_EXISTS = 59,
    BT_RECORD_CONFLICT = 80,
    BT_RECORD_LOCKED = 84,
    BT_FILE_LOCKED = 85,
};

// Key number for an unlock of every record lock of a position.
constexpr int BT_UNLOCK_ALL_KEY = -2;

constexpr int BT_MAX_PATH = 260;
constexpr int BT_MAX_NAME = 64;
constexpr int BT_OWNER_LENGTH = 9;    // 8 characters and NUL
constexpr int BT_MAX_KEY_LENGTH = 255;
constexpr int BT_MAX_RECORD_LENGTH = 65535;

// The owner name every module file is opened and created with.
#define BT_MODULE_OWNER "knoexn"

// Position block: the record manager's per-open state. Zero it before the open; the open fills
// it and the close clears it again.
struct PositionBlock {
    struct RmPosition *position;
};

// File block: one per record file. The caller fills path (Set_Path_btrv020), name, owner, data
// (its buffer), buffer_size (the buffer's capacity; 0 means data_length is the capacity), data
// length and key (a buffer of at least the longest key of the file, BT_MAX_KEY_LENGTH bytes is
// always enough); every BOP call writes status. After a read data_length holds the record's
// length.
struct FileBlock {
    char path[BT_MAX_PATH];
    char name[BT_MAX_NAME];
    char owner[BT_OWNER_LENGTH];
    PositionBlock position;
    void *data;
    uint32_t data_length;
    uint32_t buffer_size;
    void *key;
    int32_t status;
};

// Handle of the handle-style calls (_btopen, _tldopen). The record manager owns the record and
// key buffers; the caller reads and fills them between calls.
struct BtHandle {
    PositionBlock position;
    unsigned char *record;        // record buffer, record_capacity bytes
    uint32_t record_capacity;
    uint32_t data_length;         // length of the record in the buffer / to write
    unsigned char *key;           // key buffer, key_capacity bytes
    uint32_t key_capacity;
    uint32_t fixed_length;        // fixed part before the tagged items (0: the key length)
    int32_t status;               // status of the last operation
    void *window;                 // window for prompts (the host's main window)
    char path[BT_MAX_PATH];
    char source[BT_MAX_NAME];     // source tag of the opener, for error reports
};

// Session record as the access check reads it: the access level is a 16-bit word at this offset.
constexpr int SESSION_ACCESS_LEVEL_OFFSET = 333;

// Configuration as far as the record manager reads it.
struct RmConfiguration {
    char data_folder[BT_MAX_PATH];
    char post_folder[BT_MAX_PATH];   // empty: the data folder
};

// ---- the calls -----------------------------------------------------------------------------------
// Every call that answers with a status (or a count, a number, a length) is [[nodiscard]]: a
// status that is not wanted is dropped visibly, with (void) and the reason.
[[nodiscard]] QX_SUITE_API int QXWinBTRV(int operation, PositionBlock *position, void *data, uint32_t *data_length,
                            void *key, int key_number);
[[nodiscard]] QX_SUITE_API int BOP(int operation, FileBlock *block, int key_number);

[[nodiscard]] QX_SUITE_API int _btopen(BtHandle **handle, int open_mode, int fixed_length, int record_length, int key_length,
                          const char *folder, const char *name, const char *owner, int report, const char *source,
                          int line, int wait);
[[nodiscard]] QX_SUITE_API int _tldopen(BtHandle **handle, int fixed_length, int record_length, int key_length,
                           const char *folder, const char *name, const char *owner, const char *source, int line);
[[nodiscard]] QX_SUITE_API int _bt(int operation, BtHandle *handle, int key_number);
[[nodiscard]] QX_SUITE_API int _btclose(BtHandle **handle, const char *source, int line, int report);
[[nodiscard]] QX_SUITE_API int _tldclose(BtHandle **handle, const char *source, int line);
[[nodiscard]] QX_SUITE_API int _btcreate(const char *folder, const char *name, const void *specification,
                            int specification_length, const char *owner, const char *source, int line,
                            int report);

QX_SUITE_API void Set_Path_btrv020(char *path_out, const char *folder, const char *name);
QX_SUITE_API void Set_Post_Path_file020(const RmConfiguration *configuration, char *folder_out);
[[nodiscard]] QX_SUITE_API int Check_Access_btrv020_ex(const void *session, int access_level, int report, int business_type);
QX_SUITE_API void Report_BOP_Error_btrv020(const FileBlock *block);
QX_SUITE_API void Report_BTRV_Error_btrv020(int operation, int status, const char *path);
[[nodiscard]] QX_SUITE_API int Create_OK_btrv020(const char *path);
[[nodiscard]] QX_SUITE_API int Create_Alt_Upper_btrv020(unsigned char *specification, int specification_length,
                                           int capacity);
[[nodiscard]] QX_SUITE_API int Delete_File_file010(const char *folder, const char *name);
[[nodiscard]] QX_SUITE_API int32_t Alloc_Recno_mast010(int32_t counter, int32_t *record_number_out);
QX_SUITE_API void Close_File_mast010(int file_number);

// Directory search over record files of the file back end.
struct ffblk {
    char ff_name[BT_MAX_PATH];    // name of the file found
    uint32_t ff_fsize;
    int ff_attrib;
    char ff_pattern[BT_MAX_PATH]; // the search, kept for findnext
};
[[nodiscard]] QX_SUITE_API int findfirst(const char *pattern, ffblk *found, int attributes);
[[nodiscard]] QX_SUITE_API int findnext(ffblk *found);

// SQL back end companions.
[[nodiscard]] QX_SUITE_API int CICOREIsUsingSQL(void);
[[nodiscard]] QX_SUITE_API int CICOREGetMatchingFiles(const char *pattern, char ***names_out);
QX_SUITE_API void CICOREFreeStringArray(char **names, int count);
[[nodiscard]] QX_SUITE_API int CICOREGetDbColumnInfoFromFixedFieldName(const char *file_name, const char *fixed_field,
                                                          char *column_out, int column_capacity);
// Removes every record of one record type of a business from the chart's specific-descriptions
// file ("QCHS" and the chart code, in the data folder): BT_OK, or the status of the open or of the
// first delete that failed. *deleted (may be null) counts the records removed.
[[nodiscard]] QX_SUITE_API int CICOREDeleteClientChartOverrides(const char *chart_code, int32_t business_recno,
                                                                uint32_t record_type, int *deleted);
[[nodiscard]] QX_SUITE_API int CICOREUsePrefillCacheEmulator2(PositionBlock *position, int key_number, const char *filter);
[[nodiscard]] QX_SUITE_API int CICOREUsePrefillCacheForNextCall2(int prefill);
[[nodiscard]] QX_SUITE_API int CICOREDropPrefillCacheEmulator2(int prefill);
