// Per-trade business-tax records "qdat1350.qxl": records of the 47 types carry the items of their
// type's field set (trade_tax_tables.cpp); records of any other type are their bare key. A
// record from an extract whose key is already taken is skipped or overwrites the stored one, as
// the user says.
#include "catalogue.h"
#include "per_trade_files.h"
#include "per_trade_handle.h"
#include "ui_services.h"

#include <cstring>
#include <iterator>

namespace {

// Writes the definition header and one key of the five segments in KEY0.
void definition(unsigned char *out) {
    static constexpr DefinitionSegment KEY0[] = {{1, 2}, {3, 4}, {7, 4}, {11, 4}, {15, 4}};
    PutDefinitionHeader(out, TRADE_TAX_KEY_SIZE, 1, DEFINITION_FILE_FLAGS, 0, 1);
    PutDefinitionKey(out + DEFINITION_HEADER_SIZE, KEY0, int(std::size(KEY0)), 0x16, 0x06, 0, false);
}

PerTradeFile s_file{"qdat1350.qxl", "accp964_qdat1350_file_handling", TRADE_TAX_RECORD_BUFFER, TRADE_TAX_KEY_SIZE,
                    definition, TRADE_TAX_DEFINITION_SIZE, nullptr};

// The three numbers are filled, in order, from the record type, the period and the CTAP id of the
// duplicate key.
constexpr const char *DUPLICATE_TEXT =
    "^eDuplicate record detected in extract file.\n\nRecord Type = %d\nAccount Period Id = %d\nCTAP Id = %d";
constexpr const char *DUPLICATE_CHOICES = "Skip|Overwrite";
// These are the first letters of the choices; OVERWRITE is also the answer offered by default.
constexpr char SKIP = 'S';
constexpr char OVERWRITE = 'O';

int record_type(const unsigned char *key) { return get_i16(key + TRADE_TAX_RECORD_TYPE); }

// The record found is of one of the 47 types, and of the type and business the caller asked for.
bool record_of_caller(const unsigned char *caller_key) {
    // Unlike the car file, the caller's type must be one of the 47, and the found record must be
    // of that same type and business.
    const unsigned char *found = s_file.handle->key;
    const int type = record_type(caller_key);
    return IsTradeTaxType(type) && record_type(found) == type &&
           get_i32(found + TRADE_TAX_BUSINESS_RECNO) == get_i32(caller_key + TRADE_TAX_BUSINESS_RECNO);
}

int read_record(int operation, unsigned char *key, void *field_set, bool *matched) {
    const int status = RunKeyedOperation(s_file, operation, key);
    *matched = status == BT_OK && record_of_caller(key);
    if (*matched) {
        const int type = record_type(key);
        // The field table, the field set and the copy's size all follow the record type, so each
        // type reads its own layout.
        get_fac(s_file.handle, TradeTaxFieldTable(type));
        if (field_set) std::memcpy(field_set, TradeTaxFieldSet(type), size_t(TradeTaxFieldSetSize(type)));
    }
    ReturnKey(s_file, key);
    return status;
}

// Builds the record from the key and, for the 47 types, the field set; then runs the operation.
int put_record(int operation, const unsigned char *key, const void *field_set) {
    // No status is reported here, so WriteTradeTaxRecord reports only the final status, after any
    // duplicate is settled.
    BtHandle *h = s_file.handle;
    StartRecord(s_file, key);
    const int type = record_type(key);
    int status = BT_OK;
    if (IsTradeTaxType(type)) {
        unsigned char *own = TradeTaxFieldSet(type);
        // The copy is skipped when the caller passes the type's own field set.
        if (field_set && field_set != own) std::memcpy(own, field_set, size_t(TradeTaxFieldSetSize(type)));
        status = Set_TLD_Rec_gfac010(h, TradeTaxFieldTable(type));
    }
    if (status == BT_OK) status = _bt(operation, h, 0);
    return h->status = status;
}

// An insert met a stored record with the same key.
int settle_duplicate(const unsigned char *key, const void *field_set) {
    const char answer = wp_promptbox("", DUPLICATE_TEXT, DUPLICATE_CHOICES, OVERWRITE, record_type(key),
                                     get_i32(key + TRADE_TAX_PERIOD), get_i32(key + TRADE_TAX_CTAP_ID));
    // Skip turns the duplicate into BT_OK on both the handle and the caller, so the extract goes
    // on. Any answer other than the two keeps BT_DUPLICATE_KEY.
    if (answer == SKIP) return s_file.handle->status = BT_OK;
    if (answer != OVERWRITE) return BT_DUPLICATE_KEY;
    // Overwrite first positions the handle on the stored record with the same key, then rebuilds
    // it from the key and field set and updates it. A failed get is returned as it stands.
    const int status = RunKeyedOperation(s_file, BT_GET_EQUAL, key);
    if (status != BT_OK) return status;
    return put_record(BT_UPDATE, key, field_set);
}

}  // namespace

int OpenTradeTaxFile() { return OpenPerTradeFile(s_file); }

int OpenTradeTaxFileQuietly() { return OpenPerTradeFile(s_file, false); }

int CloseTradeTaxFileQuietly() { return ClosePerTradeFileQuietly(s_file); }

int CreateTradeTaxFile() { return CreatePerTradeFile(s_file); }

void CloseTradeTaxFile() { ClosePerTradeFile(s_file); }

void ResetTradeTaxFile() {
    ResetPerTradeFile(s_file);
    ClearTradeTaxFieldSets();
}

int ReadTradeTaxRecord(int operation, unsigned char *key, void *field_set) {
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    bool matched;
    return read_record(operation, key, field_set, &matched);
}

int ReadTradeTaxRaw(int operation, unsigned char *key, unsigned char *record, int convert_periods) {
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    bool matched;
    const int status = read_record(operation, key, nullptr, &matched);
    if (matched && record) {
        CopyWholeRecord(s_file, record);
        if (convert_periods) ConvertPeriodToEndDate(record + TRADE_TAX_PERIOD);
    }
    return status;
}

int WriteTradeTaxRecord(int operation, const unsigned char *key, const void *field_set) {
    if (!WriteAccessGranted()) return BT_OK;
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    int status = put_record(operation, key, field_set);
    // Only inserts settle duplicates; an update that meets one reports BT_DUPLICATE_KEY unchanged.
    if (operation == BT_INSERT && status == BT_DUPLICATE_KEY) status = settle_duplicate(key, field_set);
    ReportStatus(s_file, status);
    return status;
}

int DeleteTradeTaxRecord() {
    if (!WriteAccessGranted()) return BT_OK;
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    // Acts on whichever record the handle currently holds.
    const int status = _bt(BT_DELETE, s_file.handle, 0);
    ReportStatus(s_file, status);
    return status;
}

BtHandle *TradeTaxHandle() { return s_file.handle; }

void TradeTaxDefinition(unsigned char *out) { definition(out); }

void TradeTaxTitlePath(char *out) { PerTradeTitlePath(s_file, out); }
