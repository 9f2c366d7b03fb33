// Layouts of the practice database's people files: the persons file "qdat1101.qxl", the
// involvements file "QDAT2021.QXL" (through the practice-database classes, practicedb.h) and the
// partners' share records file "qdat3001.qxl". Offsets are byte offsets in the record; numbers
// are little-endian; texts are NUL-terminated fixed-width fields (width given with the NUL);
// dates are day numbers (signed 32-bit, 0 = none). Records are written and read field by field
// with the helpers of catalogue.h and the two below.
#pragma once

#include "catalogue.h"
#include "fieldtables.h"

#include <cstdint>
#include <cstring>

// ---- little-endian doubles -------------------------------------------------------------------
// IEEE 754 binary64, least significant byte first.
inline double get_double_le(const unsigned char *p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline void put_double_le(unsigned char *p, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}

// ---- party record types ----------------------------------------------------------------------
// Every party of the practice database has a record type and an internal id within that type.
constexpr int PARTY_PERSON = 1;         // a person of the persons file; id = person number
constexpr int PARTY_BUSINESS = 2;       // a business of the business file; id = business record number
constexpr int PARTY_ORGANISATION = 5;   // an organisation that is not a client of the practice

// ---- persons file "qdat1101.qxl" -------------------------------------------------------------
// One 171-byte record per person.
//
// | Offset | Width    | Field                                                                 |
// |--------|----------|-----------------------------------------------------------------------|
// | 0      | 32-bit   | person number (key 0, unique; the person's internal id)               |
// | 4      | 11 chars | title ("Mr", "Dr", ...)                                               |
// | 15     | 41 chars | forenames                                                             |
// | 56     | 41 chars | surname                                                               |
// | 97     | 11 chars | letters after the name ("OBE"); not part of the display name          |
// | 108    | 21 chars | name the person is known by (salutations)                             |
// | 129    | 32-bit   | date of birth                                                         |
// | 133    | 11 chars | national insurance number                                             |
// | 144    | 11 chars | the practice's own reference for the person                           |
// | 155    | 32-bit   | business record number of the person's own client business, 0 = none |
// | 159    | byte     | sex: 'M', 'F' or 0                                                    |
// | 160    | byte     | reserved, 0                                                           |
// | 161    | byte     | deceased mark: non-zero when the person has died                      |
// | 162    | byte     | trader flag byte, copied as it stands into the trader and partner     |
// |        |          | tables of an extract                                                  |
// | 163    | 32-bit   | date the record was last changed                                      |
// | 167    | 32-bit   | date the person ceased (date of death for a deceased person), 0 = none;|
// |        |          | it ends the person's trading and shares                               |
//
// Key 0: person number (signed). Key 1: surname then forenames, upper-case collation, duplicates.
//
// Display name (at most 40 characters): title, forenames and surname, each without its leading
// and trailing blanks, the non-empty ones joined by one blank and cut at 40 characters; when the
// deceased mark is set and the result plus " (deceased)" still fits in 40 characters, that is
// appended.
constexpr int PERSON_RECORD_SIZE = 171;
constexpr int PERSON_NUMBER = 0;
constexpr int PERSON_TITLE = 4;
constexpr int PERSON_TITLE_SIZE = 11;
constexpr int PERSON_FORENAMES = 15;
constexpr int PERSON_FORENAMES_SIZE = 41;
constexpr int PERSON_SURNAME = 56;
constexpr int PERSON_SURNAME_SIZE = 41;
constexpr int PERSON_SUFFIX = 97;
constexpr int PERSON_SUFFIX_SIZE = 11;
constexpr int PERSON_KNOWN_AS = 108;
constexpr int PERSON_KNOWN_AS_SIZE = 21;
constexpr int PERSON_DATE_OF_BIRTH = 129;
constexpr int PERSON_NI_NUMBER = 133;
constexpr int PERSON_NI_NUMBER_SIZE = 11;
constexpr int PERSON_REFERENCE = 144;
constexpr int PERSON_REFERENCE_SIZE = 11;
constexpr int PERSON_CLIENT_RECNO = 155;
constexpr int PERSON_SEX = 159;
constexpr int PERSON_DECEASED = 161;
constexpr int PERSON_TRADER_FLAG = 162;
constexpr int PERSON_DATE_CHANGED = 163;
constexpr int PERSON_DATE_CEASED = 167;
constexpr int PERSON_KEY_SIZE = 4;
static_assert(PERSON_DATE_CEASED + 4 == PERSON_RECORD_SIZE, "persons layout");

constexpr int PERSON_DISPLAY_NAME_LENGTH = 40;          // characters, without the NUL
constexpr const char *PERSON_DECEASED_SUFFIX = " (deceased)";

// ---- involvements file "QDAT2021.QXL" --------------------------------------------------------
// One record per involvement of a party (the involved party) in a business (director, partner,
// officer, member, trustee, ...): a fixed part of 20 bytes followed by a variable part of 125
// bytes, 145 bytes in all. Written and read through PM_DBASE / FA_BASIC (practicedb.h), which
// hand the two parts out as separate buffers.
//
// Fixed part:
// | Offset | Width  | Field                                                                   |
// |--------|--------|-------------------------------------------------------------------------|
// | 0      | 8-bit  | business record type (PARTY_BUSINESS for the businesses of qdat1201)     |
// | 1      | 32-bit | business internal id (the business record number)                       |
// | 5      | 8-bit  | involved party's record type (PARTY_PERSON, PARTY_BUSINESS, ...)         |
// | 6      | 32-bit | involved party's internal id                                            |
// | 10     | 16-bit | involvement type in the current numbering (see practicedb.h); type 2 is |
// |        |        | the trading involvement (director, partner, officer, member, trustee)   |
// | 12     | 32-bit | involvement number: unique over the file                                |
// | 16     | 32-bit | date started                                                            |
//
// Variable part (offsets from its start, i.e. record offset 20 + offset):
// | Offset | Width    | Field                                                                 |
// |--------|----------|-----------------------------------------------------------------------|
// | 0      | 32-bit   | date ended, 0 = still current                                         |
// | 4      | 41 chars | occupation                                                            |
// | 45     | 41 chars | employer's reference                                                  |
// | 86     | 21 chars | membership reference                                                  |
// | 107    | 32-bit   | account order number of the trader, 0 = none                          |
// | 111    | 10 bytes | two 32-bit values and one 16-bit value of the practice database,      |
// |        |          | carried unchanged into the module's current-involvement record        |
// | 121    | 32-bit   | flags word: bits 0, 1 and 2 are flags; the top byte is a year offset  |
// |        |          | from 2000 (signed), 0xFF standing for 2001                            |
//
// Keys (all segments signed but the record-type bytes, which are unsigned; both unique):
// | Key | Key-buffer layout (bytes)                                                            |
// |-----|--------------------------------------------------------------------------------------|
// | 0   | 13: involved record type (1), involved id (4), date started (4), involvement number (4) |
// | 1   | 15: business record type (1), business id (4), type (2), date started (4),            |
// |     |     involvement number (4)                                                           |
constexpr int INVOLVEMENT_FIXED_SIZE = 20;
constexpr int INVOLVEMENT_VARIABLE_SIZE = 125;
constexpr int INVOLVEMENT_RECORD_SIZE = INVOLVEMENT_FIXED_SIZE + INVOLVEMENT_VARIABLE_SIZE;

constexpr int INVOLVEMENT_BUSINESS_TYPE = 0;        // byte
constexpr int INVOLVEMENT_BUSINESS_ID = 1;          // signed 32-bit
constexpr int INVOLVEMENT_INVOLVED_TYPE = 5;        // byte
constexpr int INVOLVEMENT_INVOLVED_ID = 6;          // signed 32-bit
constexpr int INVOLVEMENT_TYPE = 10;                // signed 16-bit
constexpr int INVOLVEMENT_NUMBER = 12;              // signed 32-bit
constexpr int INVOLVEMENT_DATE_STARTED = 16;        // signed 32-bit

// Offsets in the variable part.
constexpr int INVOLVEMENT_DATE_ENDED = 0;           // signed 32-bit
constexpr int INVOLVEMENT_OCCUPATION = 4;
constexpr int INVOLVEMENT_OCCUPATION_SIZE = 41;
constexpr int INVOLVEMENT_EMPLOYER_REF = 45;
constexpr int INVOLVEMENT_EMPLOYER_REF_SIZE = 41;
constexpr int INVOLVEMENT_MEMBER_REF = 86;
constexpr int INVOLVEMENT_MEMBER_REF_SIZE = 21;
constexpr int INVOLVEMENT_ACCOUNT_ORDER = 107;      // signed 32-bit
constexpr int INVOLVEMENT_CARRIED = 111;
constexpr int INVOLVEMENT_CARRIED_SIZE = 10;
constexpr int INVOLVEMENT_FLAGS = 121;              // 32-bit
static_assert(INVOLVEMENT_FLAGS + 4 == INVOLVEMENT_VARIABLE_SIZE, "involvements layout");
static_assert(INVOLVEMENT_DATE_STARTED + 4 == INVOLVEMENT_FIXED_SIZE, "involvements layout");

constexpr uint32_t INVOLVEMENT_FLAG_0 = 0x1;
constexpr uint32_t INVOLVEMENT_FLAG_1 = 0x2;
constexpr uint32_t INVOLVEMENT_FLAG_2 = 0x4;
constexpr int INVOLVEMENT_YEAR_SHIFT = 24;          // the top byte of the flags word

// Key buffers.
constexpr int INVOLVEMENT_KEY_BUFFER_SIZE = 15;
constexpr int INVOLVEMENT_KEY0_SIZE = 13;
constexpr int INVOLVEMENT_KEY0_TYPE = 0;            // byte
constexpr int INVOLVEMENT_KEY0_ID = 1;              // 32-bit
constexpr int INVOLVEMENT_KEY0_DATE = 5;            // 32-bit
constexpr int INVOLVEMENT_KEY0_NUMBER = 9;          // 32-bit
constexpr int INVOLVEMENT_KEY1_SIZE = 15;
constexpr int INVOLVEMENT_KEY1_TYPE = 0;            // byte
constexpr int INVOLVEMENT_KEY1_ID = 1;              // 32-bit
constexpr int INVOLVEMENT_KEY1_INVOLVEMENT_TYPE = 5;// 16-bit
constexpr int INVOLVEMENT_KEY1_DATE = 7;            // 32-bit
constexpr int INVOLVEMENT_KEY1_NUMBER = 11;         // 32-bit

// ---- share records file "qdat3001.qxl" -------------------------------------------------------
// The partners' dated profit shares: per business, per partner, the share that applies from a
// date on. A fixed part of four 32-bit fields, then long-tag items (32-bit tag, 16-bit length at
// item offset 4, data from item offset 6, the list ended by the tag 0xFFFFFFFF), records of up
// to 512 bytes.
//
// Fixed part:
// | Offset | Width  | Field                                                                   |
// |--------|--------|-------------------------------------------------------------------------|
// | 0      | 32-bit | record kind: 1 shares of persons, 2 shares of parties of record type 2, |
// |        |        | 3 shares of parties of record type 5                                    |
// | 4      | 32-bit | business record number                                                  |
// | 8      | 32-bit | partner's internal id (person number for kind 1)                        |
// | 12     | 32-bit | date from which the share applies                                       |
//
// Items (the field set of ShareItems below):
// | Tag | Width     | Field                                                                   |
// |-----|-----------|-------------------------------------------------------------------------|
// | 1   | 4         | business record number (as the fixed part)                              |
// | 2   | 4         | partner's internal id (as the fixed part)                               |
// | 3   | 4         | date from which the share applies (as the fixed part)                   |
// | 4   | 2         | flags; SHARE_NOT_SPECIFIED = the share is not specified                 |
// | 5   | 8, double | profit share                                                            |
// | 6   | 4         | internal id of a joint partner, 0 when none                             |
// | 7   | 41, text  | text                                                                    |
// | 8   | 8, double | first part of a joint split                                             |
// | 9   | 8, double | second part of a joint split                                            |
// Items whose field is all zero (texts: empty) are left out when a record is packed.
//
// Keys (16-byte key buffers, all four segments signed 32-bit; both unique):
// key 0 = kind, business record number, date, partner id;
// key 1 = kind, partner id, date, business record number.
constexpr int SHARE_RECORD_CAPACITY = 512;
constexpr int SHARE_KIND = 0;
constexpr int SHARE_BUSINESS_RECNO = 4;
constexpr int SHARE_PARTNER_ID = 8;
constexpr int SHARE_DATE = 12;
constexpr int SHARE_FIXED_SIZE = 16;
constexpr int SHARE_ITEMS = 16;
constexpr int SHARE_KEY_SIZE = 16;

constexpr int SHARE_KIND_PERSON = 1;
constexpr int SHARE_KIND_BUSINESS = 2;       // parties of record type 2
constexpr int SHARE_KIND_ORGANISATION = 3;   // parties of record type 5

constexpr uint32_t SHARE_TAG_BUSINESS_RECNO = 1;
constexpr uint32_t SHARE_TAG_PARTNER_ID = 2;
constexpr uint32_t SHARE_TAG_DATE = 3;
constexpr uint32_t SHARE_TAG_FLAGS = 4;
constexpr uint32_t SHARE_TAG_SHARE = 5;
constexpr uint32_t SHARE_TAG_JOINT_PARTNER = 6;
constexpr uint32_t SHARE_TAG_TEXT = 7;
constexpr uint32_t SHARE_TAG_SPLIT_FIRST = 8;
constexpr uint32_t SHARE_TAG_SPLIT_SECOND = 9;
constexpr int SHARE_TEXT_SIZE = 41;

constexpr uint16_t SHARE_NOT_SPECIFIED = 0x1;   // tag 4

// The items of a share record as raw little-endian fields, in the form the field-table calls
// (fieldtables.h) unpack into and pack from.
struct ShareItems {
    unsigned char business_recno[4];
    unsigned char partner_id[4];
    unsigned char date[4];
    unsigned char flags[2];
    unsigned char share[8];
    unsigned char joint_partner[4];
    char text[SHARE_TEXT_SIZE];
    unsigned char split_first[8];
    unsigned char split_second[8];
};

// Fills `table` (10 rows: the nine items and the end row) with the places of `items`.
inline void share_field_table(ShareItems &items, FIELD_TABLE (&table)[10]) {
    const FIELD_TABLE rows[10] = {
        {SHARE_TAG_BUSINESS_RECNO, 4, FTAB_BYTES, items.business_recno},
        {SHARE_TAG_PARTNER_ID, 4, FTAB_BYTES, items.partner_id},
        {SHARE_TAG_DATE, 4, FTAB_BYTES, items.date},
        {SHARE_TAG_FLAGS, 2, FTAB_BYTES, items.flags},
        {SHARE_TAG_SHARE, 8, FTAB_BYTES, items.share},
        {SHARE_TAG_JOINT_PARTNER, 4, FTAB_BYTES, items.joint_partner},
        {SHARE_TAG_TEXT, SHARE_TEXT_SIZE, FTAB_TEXT, items.text},
        {SHARE_TAG_SPLIT_FIRST, 8, FTAB_BYTES, items.split_first},
        {SHARE_TAG_SPLIT_SECOND, 8, FTAB_BYTES, items.split_second},
        {FTAB_END, 0, FTAB_BYTES, nullptr},
    };
    for (int i = 0; i < 10; ++i) table[i] = rows[i];
}
