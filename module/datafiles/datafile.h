// One record file of the module: its file block, record and key buffers and open count, and
// what every access module shares: making the file's name from its template, opening (plain or
// reference counted), closing, creating a missing file, reads that stay inside the requested
// leading key fields, writes, section-title paths and the SQL back end's prefill caches.
#pragma once

#include "host.h"
#include "recordmanager.h"

#include <cstdint>

// The largest record of any file the module reads (the practice-database records of
// "QDAT1203.qxl", 16384 bytes) with room to spare.
constexpr int DATAFILE_RECORD_CAPACITY = 16400;

enum class FileFolder { Data, Post };

struct DataFile {
    const char *name_template;   // "QDAT1005.QXL", "qchaxxxx.qxl", "xxxxyyyP", ...
    FileFolder folder;
    uint32_t record_size;        // data length set at open
    FileBlock block;
    int open_count;
    unsigned char record[DATAFILE_RECORD_CAPACITY];
    unsigned char key[BT_MAX_KEY_LENGTH];
};

// The configuration the module runs with (read at the start of every session).
extern ConfigRecord g_config;

// The file's name from its template, the chart code and the post-file code (3 characters):
// chart templates "qchaxxxx.qxl" take the chart code after their prefix, post templates
// "xxxxyyyP" the chart code, the post-file code and ".QXL"; other names stand as they are. The
// name is upper case.
void BuildFileName(const char *name_template, const char *chart_code, const char *post_code, char *name_out);
// The folder of the file's kind: the data folder, or the post-file folder.
void DataFileFolder(const DataFile &file, char *folder_out);

// Opens the file (folder of its kind, name from its template); the record-manager status.
int OpenDataFile(DataFile &file, const char *chart_code = "", const char *post_code = "");
// Closes the file; a positive `report` shows a failure other than "file not open". The status.
int CloseDataFile(DataFile &file, int report);
// Reference-counted pair: opens only when the count is 0, closes when it drops to 0. A negative
// argument to the close first brings a non-zero count down to 1; a positive one reports a close
// failure.
int OpenCountedFile(DataFile &file, const char *chart_code = "", const char *post_code = "");
int CloseCountedFile(DataFile &file, int argument);
// Back to the state the file starts in: its position is given back (a file still open is closed;
// a position the record manager closed already is only freed), and the block, open count, record
// and key are cleared. The name template, folder and record size, which never change, stay.
void ResetDataFile(DataFile &file);
// Makes sure the file exists and leaves it closed: when it does not open, creates it from the
// catalogue's specification, opens it with the owner name, sets the owner and closes it. Each
// failing step is reported. 0, or the status of the step that failed.
int CreateDataFile(DataFile &file, const char *chart_code = "", const char *post_code = "");
// Set while a replace recreates the files it removed itself: their absence is then expected and
// a create does not report that the open before it found no file.
extern bool g_files_deleted_on_purpose;
// Opens the file, creating it first when it is missing; the status of the last open.
int OpenOrCreateDataFile(DataFile &file, const char *chart_code = "", const char *post_code = "");

// Reads with an operation (lock biases accepted) from the key given (key-buffer form, `key_size`
// bytes); the record lands in file.record (file.block.data_length bytes) and its key in file.key.
int ReadDataFile(DataFile &file, int operation, const void *key, int key_size, int key_number = 0);
// As ReadDataFile; a record found whose first `leading_bytes` key bytes differ from the requested
// key's turns the status into BT_KEY_NOT_FOUND (file.key still holds the key found).
int ReadMatching(DataFile &file, int operation, const void *key, int key_size, int leading_bytes,
                 int key_number = 0);
// Copies the record last read into a caller's buffer: BT_OK, or BT_DATA_BUFFER_TOO_SHORT when it
// is longer than `capacity` (the first `capacity` bytes are copied). A null buffer copies nothing.
int CopyRecordOut(const DataFile &file, void *buffer, uint32_t capacity);
// Insert (2) or update (3) of `length` bytes of `record`, or delete (4) of the record last read
// (record ignored). The status.
int WriteDataFile(DataFile &file, int operation, const void *record, uint32_t length, int key_number = 0);

// The path a section title carries for the file: the data folder (as Set_Path_btrv020 makes it
// with an empty name) followed by the name template as it is spelled ("qdat1204.qxl",
// "qchsxxxx.qxl", ...). `out` holds BT_MAX_PATH bytes.
void DataFileTitlePath(const DataFile &file, char *out);

// ---- SQL back end: prefill caches ---------------------------------------------------------------
// The filters a prefill cache is started with: "(%s = %i)" with the fixed field's column and a
// value, "(%s > 0)" with the column. The column comes from the open file's catalogue entry.
// Without the SQL back end, or when the file has no such fixed field, these return 0 and start
// nothing.
int StartPrefillEquals(DataFile &file, const char *fixed_field, int32_t value, int key_number = 0);
int StartPrefillPositive(DataFile &file, const char *fixed_field, int key_number = 0);
// Before a read: the next read on the file the cache was started for is served from it. 0 when
// there is no cache (handle 0).
int AnnouncePrefill(int prefill);
// Drops the cache; nothing for handle 0.
void DropPrefill(int prefill);
// The filter texts, for the caller that needs them itself (out holds at least 96 bytes).
void FormatEqualsFilter(char *out, int capacity, const char *column, int32_t value);
void FormatPositiveFilter(char *out, int capacity, const char *column);
