// Test writers for the people files of the practice database: persons, involvements (through
// the practice-database classes) and share records, field by field with the catalogue's
// layouts. Header-only so that every test program can use it.
#pragma once

#include "fieldtables.h"
#include "layout_people.h"
#include "practice.h"
#include "practicedb.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace practice {

struct Person {
    int32_t number = 0;
    std::string title, forenames, surname;
    bool deceased = false;
    uint8_t trader_flag = 0;
    int32_t date_ceased = 0;
};

struct Involvement {
    uint8_t business_type = PARTY_BUSINESS;
    int32_t business_id = 0;
    uint8_t involved_type = PARTY_PERSON;
    int32_t involved_id = 0;
    int16_t type = 2;                // current numbering: 2 is status 1, the trading involvement
    int32_t number = 0;
    int32_t date_started = 0;
    int32_t date_ended = 0;
    std::string occupation, employer_ref, member_ref;
    int32_t account_order = 0;
    // Copied byte for byte into the involvement's variable part; all zeros unless a test sets it.
    unsigned char carried[INVOLVEMENT_CARRIED_SIZE] = {};
    uint32_t flags = 0;
};

struct Share {
    int32_t kind = SHARE_KIND_PERSON;
    int32_t business_recno = 0;
    int32_t partner_id = 0;
    int32_t date = 0;
    uint16_t flags = 0;
    double share = 0.0;
    int32_t joint_partner = 0;
    std::string text;
    double split_first = 0.0, split_second = 0.0;
};

// Clears the whole field first, then copies at most width - 1 bytes, so the text always ends with
// a zero inside the field; e.g. width 5 and "Smith" store "Smit" and a zero.
inline void put_text_field(unsigned char *field, size_t width, const std::string &text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

inline std::string person_record(const Person &p) {
    // Zero-initialised, so any field a Person has no member for stays zero in the record.
    unsigned char r[PERSON_RECORD_SIZE] = {};
    put_i32(r + PERSON_NUMBER, p.number);
    put_text_field(r + PERSON_TITLE, PERSON_TITLE_SIZE, p.title);
    put_text_field(r + PERSON_FORENAMES, PERSON_FORENAMES_SIZE, p.forenames);
    put_text_field(r + PERSON_SURNAME, PERSON_SURNAME_SIZE, p.surname);
    r[PERSON_DECEASED] = p.deceased ? 1 : 0;
    r[PERSON_TRADER_FLAG] = p.trader_flag;
    put_i32(r + PERSON_DATE_CEASED, p.date_ceased);
    return std::string(reinterpret_cast<const char *>(r), sizeof r);
}

// Unlike add_involvement, this writes into the given folder through insert, which creates
// qdat1101.qxl when it is missing.
inline int add_person(const std::string &folder, const Person &p) { return insert(folder, "qdat1101.qxl", person_record(p)); }

// Writes through PM_DBASE, so into the record manager's data folder.
inline int add_involvement(const Involvement &v) {
    // PM_DBASE points these at its own buffers. Fixed fields are written into record and the rest
    // into variable, each at offsets relative to its own buffer.
    unsigned char *record = nullptr, *key = nullptr, *variable = nullptr;
    PM_DBASE database(&record, &key, &variable);
    // When the open fails, its status is returned and nothing is written.
    if (database.open_status() != BT_OK) return database.open_status();
    // Only the fixed part is cleared here. Each variable-part field is written below, and the text
    // fields are zero-filled by put_text_field.
    std::memset(record, 0, INVOLVEMENT_RECORD_SIZE);
    record[INVOLVEMENT_BUSINESS_TYPE] = v.business_type;
    put_i32(record + INVOLVEMENT_BUSINESS_ID, v.business_id);
    record[INVOLVEMENT_INVOLVED_TYPE] = v.involved_type;
    put_i32(record + INVOLVEMENT_INVOLVED_ID, v.involved_id);
    put_i16(record + INVOLVEMENT_TYPE, v.type);
    put_i32(record + INVOLVEMENT_NUMBER, v.number);
    put_i32(record + INVOLVEMENT_DATE_STARTED, v.date_started);
    put_i32(variable + INVOLVEMENT_DATE_ENDED, v.date_ended);
    put_text_field(variable + INVOLVEMENT_OCCUPATION, INVOLVEMENT_OCCUPATION_SIZE, v.occupation);
    put_text_field(variable + INVOLVEMENT_EMPLOYER_REF, INVOLVEMENT_EMPLOYER_REF_SIZE, v.employer_ref);
    put_text_field(variable + INVOLVEMENT_MEMBER_REF, INVOLVEMENT_MEMBER_REF_SIZE, v.member_ref);
    put_i32(variable + INVOLVEMENT_ACCOUNT_ORDER, v.account_order);
    std::memcpy(variable + INVOLVEMENT_CARRIED, v.carried, INVOLVEMENT_CARRIED_SIZE);
    put_i32(variable + INVOLVEMENT_FLAGS, int32_t(v.flags));
    // The insert sends the buffers just filled, and its status is the result.
    return database.access_pointer()->fa_insert();
}

// Encodes with the field-table calls directly (the same way the sample data does).
inline std::string share_record(const Share &s) {
    // The fixed head (kind, business, partner, date) is written at its offsets, and the packed
    // field items follow from SHARE_ITEMS.
    unsigned char r[SHARE_RECORD_CAPACITY] = {};
    put_i32(r + SHARE_KIND, s.kind);
    put_i32(r + SHARE_BUSINESS_RECNO, s.business_recno);
    put_i32(r + SHARE_PARTNER_ID, s.partner_id);
    put_i32(r + SHARE_DATE, s.date);
    // The business, partner and date go into the fixed head and again into the field items.
    ShareItems items{};
    put_i32(items.business_recno, s.business_recno);
    put_i32(items.partner_id, s.partner_id);
    put_i32(items.date, s.date);
    put_i16(items.flags, int16_t(s.flags));
    put_double_le(items.share, s.share);
    put_i32(items.joint_partner, s.joint_partner);
    // Copies at most one byte less than the field, so its last byte keeps the zero from the
    // zero-initialised items.
    std::memcpy(items.text, s.text.data(), std::min(s.text.size(), sizeof items.text - 1));
    put_double_le(items.split_first, s.split_first);
    put_double_le(items.split_second, s.split_second);
    FIELD_TABLE table[10];
    share_field_table(items, table);
    // pack_field_items writes into the space after SHARE_ITEMS and returns the bytes written. A
    // negative result is taken as zero, so the record is then only the fixed head.
    const int written = pack_field_items(FTAB_LONG_TAGS, table, r + SHARE_ITEMS, SHARE_RECORD_CAPACITY - SHARE_ITEMS);
    return std::string(reinterpret_cast<const char *>(r), size_t(SHARE_ITEMS + std::max(written, 0)));
}

inline int add_share(const std::string &folder, const Share &s) { return insert(folder, "qdat3001.qxl", share_record(s)); }

}  // namespace practice
