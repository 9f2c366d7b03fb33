// One record file of the module: its file block, record and key buffers and open count, and
// the opening, closing and creating that every access module shares.
#pragma once

#include "host.h"
#include "recordmanager.h"

#include <cstdint>

constexpr int DATAFILE_RECORD_CAPACITY = 4096;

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
// "xxxxyyyP" the chart code, the post-file code and ".QXL"; other names stand as they are.
void BuildFileName(const char *name_template, const char *chart_code, const char *post_code, char *name_out);

// Opens the file (folder of its kind, name from its template); the record-manager status.
int OpenDataFile(DataFile &file, const char *chart_code = "", const char *post_code = "");
// Reference-counted pair: opens only when the count is 0, closes when it drops to 0. A negative
// argument to the close first brings a non-zero count down to 1; a positive one reports a close
// failure.
int OpenCountedFile(DataFile &file, const char *chart_code = "", const char *post_code = "");
int CloseCountedFile(DataFile &file, int argument);
// Opens the file, creating it from the catalogue's specification when it is missing.
int OpenOrCreateDataFile(DataFile &file, const char *chart_code = "", const char *post_code = "");
// Reads with an operation from the key given (key-buffer form, `key_size` bytes); the record
// lands in file.record.
int ReadDataFile(DataFile &file, int operation, const void *key, int key_size, int key_number = 0);
