/*
 * Reads and writes the partners' share records, using the shared record buffer of g_share_file. A
 * stored record is a fixed part (kind, business record number, partner id, date) followed by
 * long-tag items. Packing and unpacking both go through share_field_table, which binds a
 * ShareItems buffer to a field table, so the item tags and sizes are the same in both directions.
 * ReadShareRecord packs four 32-bit key fields, lets the record manager fetch the record, checks
 * the two leading fields, and decodes the record on request.
 */
#include "share_file.h"

#include "catalogue.h"
#include "fieldtables.h"

#include <algorithm>
#include <cstring>

DataFile g_share_file{"qdat3001.qxl", FileFolder::Data, SHARE_RECORD_CAPACITY, {}, 0, {}, {}};

int OpenShareFile() { return OpenCountedFile(g_share_file); }

int CloseShareFile(int argument) { return CloseCountedFile(g_share_file, argument); }

int UnpackShareRecord(const unsigned char *stored, uint32_t length, ShareRecord *record) {
    *record = ShareRecord{};
    if (length < uint32_t(SHARE_FIXED_SIZE)) return 1;
    record->kind = get_i32(stored + SHARE_KIND);
    record->business_recno = get_i32(stored + SHARE_BUSINESS_RECNO);
    record->partner_id = get_i32(stored + SHARE_PARTNER_ID);
    record->date = get_i32(stored + SHARE_DATE);
    ShareItems items{};
    FIELD_TABLE table[10];
    share_field_table(items, table);
    // The items begin after the fixed part, and their length is what remains of `length`. Items
    // that were never filled stay zero, so the fields below are decoded even when damage is
    // reported.
    const int damaged = Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, stored + SHARE_ITEMS,
                                              int(length) - SHARE_ITEMS);
    record->flags = uint16_t(get_i16(items.flags));
    record->share = get_double_le(items.share);
    record->joint_partner = get_i32(items.joint_partner);
    std::memcpy(record->text, items.text, sizeof record->text);
    // This forces a terminator even when the stored text fills all SHARE_TEXT_SIZE bytes.
    record->text[SHARE_TEXT_SIZE - 1] = 0;
    record->split_first = get_double_le(items.split_first);
    record->split_second = get_double_le(items.split_second);
    return damaged ? 1 : 0;
}

int PackShareRecord(const ShareRecord &record, unsigned char *stored, int capacity) {
    // A capacity smaller than the fixed part is refused before any byte is written.
    if (capacity < SHARE_FIXED_SIZE) return -1;
    put_i32(stored + SHARE_KIND, record.kind);
    put_i32(stored + SHARE_BUSINESS_RECNO, record.business_recno);
    put_i32(stored + SHARE_PARTNER_ID, record.partner_id);
    put_i32(stored + SHARE_DATE, record.date);
    ShareItems items{};
    put_i32(items.business_recno, record.business_recno);
    put_i32(items.partner_id, record.partner_id);
    put_i32(items.date, record.date);
    put_i16(items.flags, int16_t(record.flags));
    put_double_le(items.share, record.share);
    put_i32(items.joint_partner, record.joint_partner);
    std::memcpy(items.text, record.text, sizeof items.text);
    items.text[SHARE_TEXT_SIZE - 1] = 0;
    put_double_le(items.split_first, record.split_first);
    put_double_le(items.split_second, record.split_second);
    FIELD_TABLE table[10];
    share_field_table(items, table);
    // The returned length is the fixed part plus the bytes that pack_field_items wrote. For
    // example, items taking 40 bytes give SHARE_ITEMS + 40. A negative result means the items did
    // not fit in capacity - SHARE_ITEMS.
    const int written = pack_field_items(FTAB_LONG_TAGS, table, stored + SHARE_ITEMS, capacity - SHARE_ITEMS);
    return written < 0 ? -1 : SHARE_ITEMS + written;
}

int ReadShareRecord(int operation, int key_number, int32_t kind, int32_t second, int32_t date, int32_t fourth,
                    ShareRecord *record) {
    // The fields are packed in the order given, so the caller must pass them in the chosen key's
    // order.
    unsigned char key[SHARE_KEY_SIZE];
    put_i32(key, kind);
    put_i32(key + 4, second);
    put_i32(key + 8, date);
    put_i32(key + 12, fourth);
    // Clearing the shared buffer leaves no bytes of an earlier, longer record behind a shorter
    // one.
    std::memset(g_share_file.record, 0, SHARE_RECORD_CAPACITY);
    int status = ReadDataFile(g_share_file, operation, key, sizeof key, key_number);
    if (status != BT_OK) return status;
    const unsigned char *found = g_share_file.record;
    // Under key 1 the second key field is the partner id. Under key 0, or any other key number, it
    // is the business record number.
    const int32_t found_second = get_i32(found + (key_number == 1 ? SHARE_PARTNER_ID : SHARE_BUSINESS_RECNO));
    // Only kind and the second field are checked. Date and the fourth field are left to the
    // operation's positioning.
    if (get_i32(found + SHARE_KIND) != kind || found_second != second) return BT_KEY_NOT_FOUND;
    // The length is capped at the buffer size so decoding stays inside g_share_file.record. A
    // damaged-items result does not change the status returned.
    if (record) UnpackShareRecord(found, std::min<uint32_t>(g_share_file.block.data_length, SHARE_RECORD_CAPACITY), record);
    return BT_OK;
}
