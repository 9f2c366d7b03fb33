// A record file reached through the handle-style calls (_btopen, _bt, _btclose, _btcreate): one
// handle per file, in the data folder, with the module's owner name. Opening creates the file
// from the catalogue when the data folder has none yet.
#pragma once

#include "fieldtables.h"
#include "recordmanager.h"

#include <cstdint>

struct HandleFile {
    const char *name;            // as the file is named in section titles ("QDAT3013.qxl", ...)
    const char *source;          // source tag passed with every call
    int fixed_length;            // the key: the fixed part before the items
    int record_capacity;         // record buffer
    BtHandle *handle;
};

// 0 when open; a failure (also after creating) is reported and returned.
int OpenHandleFile(HandleFile &file);
void CloseHandleFile(HandleFile &file);
// Back to the state the file starts in: no handle (one still held is closed without a report and
// freed).
void ResetHandleFile(HandleFile &file);
// Reads with an operation from a key (fixed_length bytes); on success copies at most `capacity`
// bytes of the record to `buffer` (when given). `key` receives the key of the record found. A
// record whose first `leading_bytes` key bytes differ from the requested ones gives
// BT_KEY_NOT_FOUND (the key is still returned).
int ReadHandleFile(HandleFile &file, int operation, unsigned char *key, int leading_bytes, void *buffer,
                   uint32_t capacity);
// Insert (2) or update (3): the key as the fixed part, then the items packed from a field table
// (long tags); a null table writes the bare key.
int WriteHandleFile(HandleFile &file, int operation, const unsigned char *key, const FIELD_TABLE *table);
// Insert (2) or update (3) of a whole record as bytes.
int WriteHandleRecord(HandleFile &file, int operation, const void *record, uint32_t length);
// Deletes the record last read.
int DeleteHandleRecord(HandleFile &file);
// Data folder and the file's name, for a section title.
void HandleFileTitlePath(const HandleFile &file, char *out);
