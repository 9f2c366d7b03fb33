// What the three per-trade access modules share: their handle-style file, its create definition,
// the steps of a keyed read and a write, the access check, error reports and the conversion of
// account period record numbers into end dates.
#pragma once

#include "fieldtables.h"
#include "layout_trade.h"
#include "recordmanager.h"

#include <cstdint>

struct PerTradeFile {
    const char *name;            // as the file is named in the data folder and in titles
    const char *source;          // source tag passed with every call: the module's name
    int record_length;           // record buffer
    int key_length;              // the fixed part: the key
    void (*definition)(unsigned char *out);
    int definition_length;
    BtHandle *handle;
};

// Without `report`, a failure to open, create or close is only returned: nothing is shown.
int OpenPerTradeFile(PerTradeFile &file, bool report = true);
int CreatePerTradeFile(PerTradeFile &file, bool report = true);
void ClosePerTradeFile(PerTradeFile &file);
int ClosePerTradeFileQuietly(PerTradeFile &file);
// Closes the file without a report if it is open, and frees its handle.
void ResetPerTradeFile(PerTradeFile &file);
// Sets the field sets of the 47 business-tax record types to zero, as they are built.
void ClearTradeTaxFieldSets();

// Clears the key buffer, copies the caller's key into it and runs the operation on key 0.
int RunKeyedOperation(PerTradeFile &file, int operation, const unsigned char *key);
// Clears the caller's key and copies the key buffer into it.
void ReturnKey(const PerTradeFile &file, unsigned char *key);
// The key into the key buffer and the record's fixed part; the data length becomes the key length.
void StartRecord(PerTradeFile &file, const unsigned char *key);
// Copies the record buffer whole, with zeros after the record's end.
void CopyWholeRecord(const PerTradeFile &file, unsigned char *out);

// Whether the session may write (access level 11); a refusal is shown by the check itself.
bool WriteAccessGranted();
// Shows a non-zero status with the record manager's error report.
void ReportStatus(const PerTradeFile &file, int status);

// The 32-bit account period record number at `field`: when it is 1 or more and names an account
// period, it becomes that period's end date. The module's current period record is kept.
void ConvertPeriodToEndDate(unsigned char *field);

// Create definitions: the 16-byte header and 16 bytes per key segment.
struct DefinitionSegment {
    uint16_t position;           // from 1
    uint16_t length;
};
void PutDefinitionHeader(unsigned char *out, uint16_t fixed_length, uint16_t keys, uint16_t file_flags,
                         uint16_t further1, uint16_t further2);
// Writes the segments of one key from `out`; the flags of all but the last segment are `middle`,
// the last's `last`. With `repeat`, the segment's last four bytes repeat position and length.
// Returns the byte after the last segment.
unsigned char *PutDefinitionKey(unsigned char *out, const DefinitionSegment *segments, int count, uint16_t middle,
                                uint16_t last, uint8_t extended_type, bool repeat);

// The data folder followed by the file's name.
void PerTradeTitlePath(const PerTradeFile &file, char *out);

constexpr uint16_t DEFINITION_PAGE_SIZE = 1024;
constexpr uint16_t DEFINITION_FILE_FLAGS = 5;
constexpr int DEFINITION_HEADER_SIZE = 16;
constexpr int DEFINITION_SEGMENT_SIZE = 16;
constexpr int WRITE_ACCESS_LEVEL = 11;

// A field table over a field set: one row per field (place = field set + offset), then the end
// row. `out` holds count + 1 rows.
void BuildFieldTable(const FieldRow *rows, int count, unsigned char *field_set, FIELD_TABLE *out);
