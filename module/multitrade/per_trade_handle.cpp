/*
 * Carries out the file steps that the per-trade access modules share on a PerTradeFile: opening
 * (with creation of a missing file), closing, the keyed read through the handle's key buffer and
 * the copy of the found key back to the caller, record preparation and whole-record copies, the
 * write access check and error reports. A read runs RunKeyedOperation, then ReturnKey. A write
 * runs StartRecord, packs items into the handle, then the operation. It also builds create
 * definitions byte by byte, field tables over a field set and title paths, and converts account
 * period record numbers into end dates while keeping the current period record.
 */
#include "per_trade_handle.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_context.h"
#include "datafile.h"

#include <cstdio>
#include <cstring>

namespace {

int open_once(PerTradeFile &file) {
    // On success, file.handle holds the new handle.
    return _btopen(&file.handle, 0, 0, file.record_length, file.key_length, g_config.paths.data_folder, file.name,
                   BT_MODULE_OWNER, 0, file.source, __LINE__, 0);
}

void put_u16(unsigned char *p, uint16_t value) { put_i16(p, int16_t(value)); }

}  // namespace

int OpenPerTradeFile(PerTradeFile &file, bool report) {
    int status = open_once(file);
    // Create failures are shown according to `report` but not returned. The second open's status
    // decides the result.
    if (status == BT_FILE_NOT_FOUND) {
        CreatePerTradeFile(file, report);
        status = open_once(file);
    }
    if (status != BT_OK) {
        if (report) ReportStatus(file, status);
        (void)_btclose(&file.handle, file.source, __LINE__, 0);   // frees the handle; the open's status answers
    }
    return status;
}

int CreatePerTradeFile(PerTradeFile &file, bool report) {
    // Holds a header and at most 12 segments. A definition must write no more than that.
    unsigned char definition[DEFINITION_HEADER_SIZE + 12 * DEFINITION_SEGMENT_SIZE];
    file.definition(definition);
    // file.definition_length bytes are passed, not the buffer's size.
    return _btcreate(g_config.paths.data_folder, file.name, definition, file.definition_length, BT_MODULE_OWNER,
                     file.source, __LINE__, report ? 1 : 0);
}

void ClosePerTradeFile(PerTradeFile &file) {
    (void)_btclose(&file.handle, file.source, __LINE__, 1);   // a failure is reported to the user
}

int ClosePerTradeFileQuietly(PerTradeFile &file) { return _btclose(&file.handle, file.source, __LINE__, 0); }

// The same close as the quiet one, with its status dropped.
void ResetPerTradeFile(PerTradeFile &file) { (void)_btclose(&file.handle, file.source, __LINE__, 0); }

int RunKeyedOperation(PerTradeFile &file, int operation, const unsigned char *key) {
    BtHandle *h = file.handle;
    if (!h) return BT_FILE_NOT_OPEN;
    // The whole key capacity is cleared so that bytes past key_length keep nothing from an earlier
    // key.
    std::memset(h->key, 0, h->key_capacity);
    std::memcpy(h->key, key, size_t(file.key_length));
    return _bt(operation, h, 0);
}

void ReturnKey(const PerTradeFile &file, unsigned char *key) {
    // With a closed file, the caller's key comes back all zeros.
    std::memset(key, 0, size_t(file.key_length));
    if (file.handle) std::memcpy(key, file.handle->key, size_t(file.key_length));
}

void StartRecord(PerTradeFile &file, const unsigned char *key) {
    // There is no null check: callers must have checked that the file is open.
    BtHandle *h = file.handle;
    std::memset(h->key, 0, h->key_capacity);
    std::memcpy(h->key, key, size_t(file.key_length));
    std::memcpy(h->record, key, size_t(file.key_length));
    h->data_length = uint32_t(file.key_length);
}

void CopyWholeRecord(const PerTradeFile &file, unsigned char *out) {
    const BtHandle *h = file.handle;
    const size_t whole = size_t(file.record_length);
    // For example, a record_length of 100 and a data_length of 40 copy 40 bytes and zero 60. A
    // longer data length copies only 100.
    const size_t used = h->data_length < whole ? h->data_length : whole;
    std::memcpy(out, h->record, used);
    std::memset(out + used, 0, whole - used);
}

bool WriteAccessGranted() {
    // Any answer other than BT_OK counts as a refusal.
    return Check_Access_btrv020_ex(g_client.session, WRITE_ACCESS_LEVEL, 1, g_client.business_type) == BT_OK;
}

void ReportStatus(const PerTradeFile &file, int status) {
    if (status == BT_OK) return;
    FileBlock block{};
    Set_Path_btrv020(block.path, g_config.paths.data_folder, file.name);
    std::snprintf(block.name, sizeof block.name, "%s", file.name);
    std::snprintf(block.owner, sizeof block.owner, "%s", BT_MODULE_OWNER);
    block.status = status;
    Report_BOP_Error_btrv020(&block);
}

void ConvertPeriodToEndDate(unsigned char *field) {
    const int32_t id = get_i32(field);
    // An id below 1, a failed open or an unknown id leaves the field unchanged.
    if (id < 1) return;
    if (OpenAccountPeriods() != BT_OK) return;
    // ReadPeriodById overwrites g_period, so it is restored whether or not the lookup succeeded.
    const AccountPeriod kept = g_period;
    if (ReadPeriodById(id) == BT_OK) put_i32(field, g_period.end_date);
    g_period = kept;
    CloseAccountPeriods(0);
}

void PutDefinitionHeader(unsigned char *out, uint16_t fixed_length, uint16_t keys, uint16_t file_flags,
                         uint16_t further1, uint16_t further2) {
    // Bytes 6 to 9 stay zero. The other fields are 16-bit, at offsets 0, 2, 4, 10, 12 and 14.
    std::memset(out, 0, DEFINITION_HEADER_SIZE);
    put_u16(out, fixed_length);
    put_u16(out + 2, DEFINITION_PAGE_SIZE);
    put_u16(out + 4, keys);
    put_u16(out + 10, file_flags);
    put_u16(out + 12, further1);
    put_u16(out + 14, further2);
}

unsigned char *PutDefinitionKey(unsigned char *out, const DefinitionSegment *segments, int count, uint16_t middle,
                                uint16_t last, uint8_t extended_type, bool repeat) {
    // Each 16-byte segment holds position, length, flags at 4, extended type at 10 and, with
    // `repeat`, the copies at 12 and 14.
    for (int i = 0; i < count; ++i, out += DEFINITION_SEGMENT_SIZE) {
        std::memset(out, 0, DEFINITION_SEGMENT_SIZE);
        put_u16(out, segments[i].position);
        put_u16(out + 2, segments[i].length);
        // With count 6, segments 1 to 5 get `middle` and the sixth gets `last`.
        put_u16(out + 4, i + 1 < count ? middle : last);
        out[10] = extended_type;
        if (repeat) {
            put_u16(out + 12, segments[i].position);
            put_u16(out + 14, segments[i].length);
        }
    }
    return out;
}

void PerTradeTitlePath(const PerTradeFile &file, char *out) {
    char folder[BT_MAX_PATH];
    Set_Path_btrv020(folder, g_config.paths.data_folder, "");
    // The folder is formed with an empty name, then the file name is appended. The result is cut
    // to BT_MAX_PATH − 1 characters.
    std::snprintf(out, BT_MAX_PATH, "%s%s", folder, file.name);
}

void BuildFieldTable(const FieldRow *rows, int count, unsigned char *field_set, FIELD_TABLE *out) {
    // Each row's place is field_set + offset, which ties the table to that one field set. The end
    // row has FTAB_END and a null place.
    for (int i = 0; i < count; ++i) out[i] = {rows[i].tag, rows[i].length, rows[i].type, field_set + rows[i].offset};
    out[count] = {FTAB_END, 0, 0, nullptr};
}
