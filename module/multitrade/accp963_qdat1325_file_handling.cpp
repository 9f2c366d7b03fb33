// Leased expensive cars "qdat1325.qxl": record type 1 is the car record and the only type with
// items; its field set is CAR_FIELD_SET_SIZE bytes (layout_trade.h).
#include "catalogue.h"
#include "per_trade_files.h"
#include "per_trade_handle.h"

#include <array>
#include <cstring>
#include <iterator>

namespace {

// The table has one row more than there are fields. Rows that BuildFieldTable does not fill stay
// zeroed.
constexpr int CAR_FIELD_COUNT = int(std::size(CAR_FIELDS));

// Writes the definition header and then one key of the five segments in KEY0.
void definition(unsigned char *out) {
    static constexpr DefinitionSegment KEY0[] = {{1, 2}, {3, 4}, {7, 4}, {11, 2}, {13, 4}};
    PutDefinitionHeader(out, CAR_KEY_SIZE, 1, DEFINITION_FILE_FLAGS, 0, 1);
    PutDefinitionKey(out + DEFINITION_HEADER_SIZE, KEY0, int(std::size(KEY0)), 0x16, 0x06, 0, false);
}

// The handle stays null until the file is opened. Every public read, write and delete checks it
// first and returns BT_FILE_NOT_OPEN.
PerTradeFile s_file{"qdat1325.qxl", "accp963_qdat1325_file_handling", CAR_RECORD_BUFFER, CAR_KEY_SIZE, definition,
                    CAR_DEFINITION_SIZE, nullptr};
// The only field set for car records. get_fac fills it through field_table, Set_TLD_Rec_gfac010
// reads it, and LeasedCarFieldSet hands it out.
unsigned char s_field_set[CAR_FIELD_SET_SIZE];

const FIELD_TABLE *field_table() {
    // Built once, on the first call, over s_field_set, so its rows address that buffer.
    static const std::array<FIELD_TABLE, CAR_FIELD_COUNT + 1> table = [] {
        std::array<FIELD_TABLE, CAR_FIELD_COUNT + 1> rows{};
        BuildFieldTable(CAR_FIELDS, CAR_FIELD_COUNT, s_field_set, rows.data());
        return rows;
    }();
    return table.data();
}

// The record found is a car record of the business the caller asked for.
bool car_of_caller(const unsigned char *caller_key) {
    const unsigned char *found = s_file.handle->key;
    // Both keys must be of the car type and carry the same business record number. A record of
    // another type or business reached by a keyed step gives BT_OK yet no match.
    return get_i16(caller_key + CAR_RECORD_TYPE) == CAR_TYPE_CAR && get_i16(found + CAR_RECORD_TYPE) == CAR_TYPE_CAR &&
           get_i32(found + CAR_BUSINESS_RECNO) == get_i32(caller_key + CAR_BUSINESS_RECNO);
}

// The read of both read operations; `matched` tells whether the record found is the caller's.
int read_car(int operation, unsigned char *key, void *field_set, bool *matched) {
    const int status = RunKeyedOperation(s_file, operation, key);
    *matched = status == BT_OK && car_of_caller(key);
    if (*matched) {
        get_fac(s_file.handle, field_table());
        if (field_set) std::memcpy(field_set, s_field_set, CAR_FIELD_SET_SIZE);
    }
    ReturnKey(s_file, key);
    return status;
}

}  // namespace

int OpenLeasedCarFile() { return OpenPerTradeFile(s_file); }

int OpenLeasedCarFileQuietly() { return OpenPerTradeFile(s_file, false); }

int CloseLeasedCarFileQuietly() { return ClosePerTradeFileQuietly(s_file); }

int CreateLeasedCarFile() { return CreatePerTradeFile(s_file); }

void CloseLeasedCarFile() { ClosePerTradeFile(s_file); }

void ResetLeasedCarFile() {
    ResetPerTradeFile(s_file);
    std::memset(s_field_set, 0, sizeof s_field_set);
}

int ReadLeasedCar(int operation, unsigned char *key, void *field_set) {
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    bool matched;
    return read_car(operation, key, field_set, &matched);
}

int ReadLeasedCarRaw(int operation, unsigned char *key, unsigned char *record, int convert_periods) {
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    bool matched;
    const int status = read_car(operation, key, nullptr, &matched);
    // The record is copied only on a match. A nonzero convert_periods rewrites the period field in
    // the copy only.
    if (matched && record) {
        CopyWholeRecord(s_file, record);
        if (convert_periods) ConvertPeriodToEndDate(record + CAR_PERIOD);
    }
    return status;
}

int WriteLeasedCar(int operation, const unsigned char *key, const void *field_set) {
    // Without write access nothing is written, yet the caller sees BT_OK.
    if (!WriteAccessGranted()) return BT_OK;
    BtHandle *h = s_file.handle;
    if (!h) return BT_FILE_NOT_OPEN;
    StartRecord(s_file, key);
    int status = BT_OK;
    // Only car records carry items; others are written as the key that StartRecord laid out. The
    // copy is skipped when the caller passes s_field_set itself, which is what LeasedCarFieldSet
    // returns.
    if (get_i16(key + CAR_RECORD_TYPE) == CAR_TYPE_CAR) {
        if (field_set && field_set != s_field_set) std::memcpy(s_field_set, field_set, CAR_FIELD_SET_SIZE);
        status = Set_TLD_Rec_gfac010(h, field_table());
    }
    if (status == BT_OK) status = _bt(operation, h, 0);
    // The status is kept on the handle as well as returned and reported.
    h->status = status;
    ReportStatus(s_file, status);
    return status;
}

int DeleteLeasedCar() {
    if (!WriteAccessGranted()) return BT_OK;
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    // Deletes whatever record the handle was last positioned on.
    const int status = _bt(BT_DELETE, s_file.handle, 0);
    ReportStatus(s_file, status);
    return status;
}

BtHandle *LeasedCarHandle() { return s_file.handle; }

unsigned char *LeasedCarFieldSet() { return s_field_set; }

const FIELD_TABLE *LeasedCarFieldTable() { return field_table(); }

void LeasedCarDefinition(unsigned char *out) { definition(out); }

void LeasedCarTitlePath(char *out) { PerTradeTitlePath(s_file, out); }
