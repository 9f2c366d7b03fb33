// Building allowances "QDAT1327.QXL": allowance types 1 to 5 carry the items of the allowance
// field set (ALLOWANCE_FIELD_SET_SIZE bytes, layout_trade.h); other types are their bare key.
#include "catalogue.h"
#include "per_trade_files.h"
#include "per_trade_handle.h"

#include <array>
#include <cstring>
#include <iterator>

namespace {

// The number of rows in ALLOWANCE_FIELDS. The field table holds one row more, for the end row.
constexpr int ALLOWANCE_FIELD_COUNT = int(std::size(ALLOWANCE_FIELDS));
// The extended type byte written into every key segment of the create definition.
constexpr uint8_t UNSIGNED_NUMBER = 14;

// Both keys cover the same six 4-byte fields at positions 1 to 21. Key 1 puts the fields at 17 and
// 21 before those at 9 and 13. The two keys make 12 segments, which is exactly what
// CreatePerTradeFile's definition buffer holds.
void definition(unsigned char *out) {
    static constexpr DefinitionSegment KEY0[] = {{1, 4}, {5, 4}, {9, 4}, {13, 4}, {17, 4}, {21, 4}};
    static constexpr DefinitionSegment KEY1[] = {{1, 4}, {5, 4}, {17, 4}, {21, 4}, {9, 4}, {13, 4}};
    PutDefinitionHeader(out, ALLOWANCE_KEY_SIZE, 2, DEFINITION_FILE_FLAGS, 1024, 1);
    // Returns the byte after key 0's sixth segment, so key 1 starts at out + 16 + 6 × 16 = out +
    // 112.
    unsigned char *next = PutDefinitionKey(out + DEFINITION_HEADER_SIZE, KEY0, int(std::size(KEY0)), 0x112, 0x102,
                                           UNSIGNED_NUMBER, true);
    PutDefinitionKey(next, KEY1, int(std::size(KEY1)), 0x112, 0x102, UNSIGNED_NUMBER, true);
}

// The handle starts null, so every export treats the file as closed until OpenAllowanceFile
// succeeds.
PerTradeFile s_file{"QDAT1327.QXL", "accp965_qdat1327_file_handling", ALLOWANCE_RECORD_BUFFER, ALLOWANCE_KEY_SIZE,
                    definition, ALLOWANCE_DEFINITION_SIZE, nullptr};
// Shared by reads, writes and AllowanceFieldSet. The field table points into it rather than
// copying it.
unsigned char s_field_set[ALLOWANCE_FIELD_SET_SIZE];

// Built on the first call. Its rows hold addresses inside s_field_set, so get_fac and
// Set_TLD_Rec_gfac010 read and write s_field_set itself.
const FIELD_TABLE *field_table() {
    static const std::array<FIELD_TABLE, ALLOWANCE_FIELD_COUNT + 1> table = [] {
        std::array<FIELD_TABLE, ALLOWANCE_FIELD_COUNT + 1> rows{};
        BuildFieldTable(ALLOWANCE_FIELDS, ALLOWANCE_FIELD_COUNT, s_field_set, rows.data());
        return rows;
    }();
    return table.data();
}

// For example, type 3 carries items, while type 0 or 6 is stored as its bare key.
bool carries_items(int32_t allowance_type) { return allowance_type >= 1 && allowance_type <= 5; }

bool same_business(const unsigned char *caller_key) {
    // The handle's key buffer holds the found record's key. It must be compared before ReturnKey
    // overwrites the caller's key.
    return get_i32(s_file.handle->key + ALLOWANCE_BUSINESS_RECNO) == get_i32(caller_key + ALLOWANCE_BUSINESS_RECNO);
}

// `matched`: the record found belongs to the caller's business.
int read_allowance(int operation, unsigned char *key, void *field_set, bool *matched) {
    const int status = RunKeyedOperation(s_file, operation, key);
    *matched = status == BT_OK && same_business(key);
    // The type comes from the caller's key, which is still unchanged at this point, so it is the
    // requested type. Without a match, s_field_set keeps its old items and `field_set` is left
    // untouched.
    if (*matched && carries_items(get_i32(key + ALLOWANCE_TYPE))) {
        get_fac(s_file.handle, field_table());
        if (field_set) std::memcpy(field_set, s_field_set, ALLOWANCE_FIELD_SET_SIZE);
    }
    // Runs on every status, so a walk with get greater goes on from the record found.
    ReturnKey(s_file, key);
    return status;
}

}  // namespace

int OpenAllowanceFile() { return OpenPerTradeFile(s_file); }

int CreateAllowanceFile() { return CreatePerTradeFile(s_file); }

void CloseAllowanceFile() { ClosePerTradeFile(s_file); }

void ResetAllowanceFile() {
    ResetPerTradeFile(s_file);
    // Zeroing here means a later write without `field_set` packs zeros, not the items of an
    // earlier record.
    std::memset(s_field_set, 0, sizeof s_field_set);
}

int ReadAllowance(int operation, unsigned char *key, void *field_set) {
    // Checked here because ReturnKey would otherwise zero the caller's key.
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    bool matched;
    return read_allowance(operation, key, field_set, &matched);
}

int ReadAllowanceRaw(int operation, unsigned char *key, unsigned char *record) {
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    bool matched;
    const int status = read_allowance(operation, key, nullptr, &matched);
    // A record of another business leaves `record` as it was.
    if (matched && record) CopyWholeRecord(s_file, record);
    return status;
}

int WriteAllowance(int operation, const unsigned char *key, const void *field_set) {
    // A refusal reports success with nothing written.
    if (!WriteAccessGranted()) return BT_OK;
    BtHandle *h = s_file.handle;
    if (!h) return BT_FILE_NOT_OPEN;
    // A type outside 1 to 5 is therefore written as the key alone.
    StartRecord(s_file, key);
    int status = BT_OK;
    if (carries_items(get_i32(key + ALLOWANCE_TYPE))) {
        // Passing AllowanceFieldSet() itself skips the copy onto its own bytes.
        if (field_set && field_set != s_field_set) std::memcpy(s_field_set, field_set, ALLOWANCE_FIELD_SET_SIZE);
        status = Set_TLD_Rec_gfac010(h, field_table());
    }
    // A failed pack skips the insert or update and returns the pack's status.
    if (status == BT_OK) status = _bt(operation, h, 0);
    h->status = status;
    ReportStatus(s_file, status);
    return status;
}

int DeleteAllowance() {
    if (!WriteAccessGranted()) return BT_OK;
    if (!s_file.handle) return BT_FILE_NOT_OPEN;
    // Acts on the record the handle last positioned; no key is given.
    const int status = _bt(BT_DELETE, s_file.handle, 0);
    ReportStatus(s_file, status);
    return status;
}

BtHandle *AllowanceHandle() { return s_file.handle; }

unsigned char *AllowanceFieldSet() { return s_field_set; }

const FIELD_TABLE *AllowanceFieldTable() { return field_table(); }

void AllowanceDefinition(unsigned char *out) { definition(out); }

void AllowanceTitlePath(char *out) { PerTradeTitlePath(s_file, out); }
