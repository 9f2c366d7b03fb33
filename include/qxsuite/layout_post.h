// Layouts of the post-file family: per business and chart, record files named from the chart
// code (4 characters), the business's post-file code (3 characters) and a family letter, in the
// post-file folder:
//
//   "xxxxyyyP"      post file: control record, posting entries and their lines
//   "xxxxyyyG"      group post file (business types 5, 10, 11): as "P", items from offset 37
//   "xxxxyyyQ.qxl"  partner shares
//   "xxxxyyyM"      posting entry adjustments
//   "xxxxyyyN.qxl"  partner shares of the adjustments
//   "xxxxyyyb.qxl"  business tax data of the post file
//
// Every record is variable length: its key fields, a fixed part, then a list of tagged items and
// a terminator. Long-tag items: 32-bit tag, length at item offset 4, data at item offset 6,
// terminator 0xFFFFFFFF (4 bytes). Short-tag items: 16-bit tag, 8-bit length at item offset 2,
// data at item offset 3, terminator 0xFFFF (2 bytes). Numbers are little-endian.
#pragma once

#include <cstdint>

// Family letters, as they end the file names (always upper case in a name made from a template).
constexpr char POST_FAMILY_POST = 'P';
constexpr char POST_FAMILY_GROUP = 'G';
constexpr char POST_FAMILY_SHARES = 'Q';
constexpr char POST_FAMILY_ADJUSTMENTS = 'M';
constexpr char POST_FAMILY_ADJUSTMENT_SHARES = 'N';
constexpr char POST_FAMILY_TAX = 'B';

constexpr uint32_t LONG_TAG_END = 0xFFFFFFFFu;
constexpr uint16_t SHORT_TAG_END = 0xFFFF;
constexpr int LONG_ITEM_HEADER = 6;
constexpr int SHORT_ITEM_HEADER = 3;

// ---- "P" post file and "G" group post file -----------------------------------------------------
// Key 0: record type (signed 32-bit at 0), key 2 (signed 32-bit at 4); unique. SQL fixed field
// "f_record_type" = the record type. Records of types below 10000 carry long-tag items with a
// byte length (the byte at item offset 4; lengths stay below 256); types 10000 and above carry
// short-tag items.
constexpr int POST_RECORD_TYPE = 0;          // signed 32-bit
constexpr int POST_KEY2 = 4;                 // signed 32-bit
constexpr int POST_KEY_SIZE = 8;
constexpr int POST_ITEMS = 40;               // "P": items (and the fixed length) from here
constexpr int GROUP_POST_ITEMS = 37;         // "G"
constexpr int POST_MAX_RECORD = 4096;
constexpr int GROUP_POST_MAX_RECORD = 2048;
constexpr int POST_READ_BUFFER = 4100;
constexpr int GROUP_POST_READ_BUFFER = 2052;
constexpr int32_t POST_LINE_TYPE_BASE = 9999;    // lines of entry n have record type 9999 + n
constexpr int32_t POST_SHORT_TAG_TYPES = 10000;  // first record type with short-tag items

// Record types.
constexpr int32_t POST_TYPE_CONTROL = 1;     // one record, key 2 = 0
constexpr int32_t POST_TYPE_ENTRY = 2;       // posting entry, key 2 = entry number

// Control record (type 1, key 2 = 0): fixed fields, then an empty item list (the terminator at
// offset 40, or 37 in "G"). A control record made from nothing is POST_CONTROL_LENGTH bytes.
constexpr int POST_CONTROL_FLAGS = 8;        // 32-bit flags
constexpr int POST_CONTROL_EXTRACT_TIME = 12;    // 32-bit seconds since 1970 of the last extract
constexpr int POST_CONTROL_STAFF = 16;       // 32-bit staff identifier of the last extract or replace
constexpr int POST_CONTROL_REPLACE_TIME = 20;    // 32-bit seconds since 1970 of the last replace
constexpr int POST_CONTROL_LENGTH = POST_ITEMS + 4;
constexpr int GROUP_POST_CONTROL_LENGTH = GROUP_POST_ITEMS + 4;
constexpr uint32_t POST_CONTROL_EXTRACTED = 0x1;
constexpr uint32_t POST_CONTROL_REPLACED = 0x2;

// Posting entry (type 2) items, long tags.
constexpr uint32_t ENTRY_TAG_PERIOD = 101;       // 32-bit: account period record number (qdat1202)
constexpr uint32_t ENTRY_TAG_OTHER_PERIOD = 110; // 32-bit: another account period; 0 or less: none
constexpr uint32_t ENTRY_TAG_FLAGS = 111;        // flags, first byte; value 2: data mining
constexpr uint8_t ENTRY_FLAG_DATA_MINING = 2;

// Posting line (type 9999 + entry number) items, short tags.
constexpr uint16_t LINE_TAG_DATE = 1005;         // 32-bit posting date
constexpr uint16_t LINE_TAG_FLAGS = 1010;        // 32-bit posting flags
constexpr uint16_t LINE_TAG_TRADER1 = 1300;      // 32-bit trader identifier (account order in an extract)
constexpr uint16_t LINE_TAG_TRADER2 = 1301;
constexpr uint16_t LINE_TAG_TRADER3 = 1302;
constexpr uint16_t LINE_TAG_COMPANY_SECTORS = 1303;   // 1303, 1304: charts ELTD, EPST
constexpr uint16_t LINE_TAG_ENTERPRISE_SECTORS = 1305; // 1305, 1306: charts ELTF, EPSF
constexpr uint16_t LINE_TAG_CHARITY_SECTORS = 1307;   // 1307 to 1310: charts ICHA, UCHA, ACAD
constexpr uint32_t LINE_FLAG_TRADER1 = 0x2000;   // the slot holds a trader of kind 1 and above
constexpr uint32_t LINE_FLAG_TRADER2 = 0x4000;
constexpr uint32_t LINE_FLAG_TRADER3 = 0x8000;
constexpr uint32_t LINE_FLAG_TRADER1_KIND4 = 0x400000;
constexpr uint32_t LINE_FLAG_TRADER2_KIND4 = 0x800000;
constexpr uint32_t LINE_FLAG_TRADER3_KIND4 = 0x1000000;

// ---- "Q" partner shares --------------------------------------------------------------------------
// Key 0: three signed 32-bit fields at 0, 4, 8; unique. Long-tag items with a 16-bit length from
// offset 12. Records of key 1 carry tag 2, an account period record number.
constexpr int SHARES_KEY1 = 0;
constexpr int SHARES_KEY2 = 4;
constexpr int SHARES_KEY3 = 8;
constexpr int SHARES_KEY_SIZE = 12;
constexpr int SHARES_ITEMS = 12;
constexpr int SHARES_MAX_RECORD = 1024;
constexpr int32_t SHARES_TYPE_PERIOD_SHARES = 1;
constexpr uint32_t SHARES_TAG_PERIOD = 2;

// ---- "M" posting entry adjustments ---------------------------------------------------------------
// Key 0: record type, second word, third word (signed 32-bit at 0, 4, 8); unique. Items from
// offset 36: types below 10000 long tags with a byte length, 10000 and above short tags.
//   type 1: entry record (second word: entry number), tag 3 = account period record number;
//   type 2: period record, tag 100 = period index (1 to 20), tag 102 = period date;
//   type 9999 + entry number: adjustment (second word: period index, third: adjustment number),
//           posting items as in post-file lines (1010 flags, 1300 and 1301 traders).
constexpr int ADJUST_RECORD_TYPE = 0;
constexpr int ADJUST_KEY2 = 4;
constexpr int ADJUST_KEY3 = 8;
constexpr int ADJUST_KEY_SIZE = 12;
constexpr int ADJUST_ITEMS = 36;
constexpr int ADJUST_MAX_RECORD = 4096;
constexpr int32_t ADJUST_TYPE_ENTRY = 1;
constexpr int32_t ADJUST_TYPE_PERIOD = 2;
constexpr uint32_t ADJUST_TAG_PERIOD = 3;
constexpr uint32_t ADJUST_TAG_PERIOD_INDEX = 100;
constexpr uint32_t ADJUST_TAG_PERIOD_DATE = 102;

// ---- "N" partner shares of the adjustments -------------------------------------------------------
// Key 0: four signed 32-bit fields at 0, 4, 8, 12; unique. Long-tag items with a 16-bit length from
// offset 16. First-field ranges in use: 0 to 9999, 10000 to 14999, 20000 to 24999.
constexpr int ADJUST_SHARES_KEY1 = 0;
constexpr int ADJUST_SHARES_KEY2 = 4;
constexpr int ADJUST_SHARES_KEY3 = 8;
constexpr int ADJUST_SHARES_KEY4 = 12;
constexpr int ADJUST_SHARES_KEY_SIZE = 16;
constexpr int ADJUST_SHARES_ITEMS = 16;
constexpr int ADJUST_SHARES_MAX_RECORD = 1024;

// ---- "B" business tax data ------------------------------------------------------------------------
// Key 0 (16 bytes): signed 16-bit at 0, signed 32-bit at 2, signed 16-bit at 6, signed 32-bit at
// 8, signed 32-bit at 12; unique. Short-tag items from offset 16; at most 272 bytes. The first
// field is the record type (the extract's record filter reads it as a 16-bit key); what the
// other four fields hold is the business-tax screens' own.
constexpr int POST_TAX_RECORD_TYPE = 0;      // signed 16-bit
constexpr int POST_TAX_KEY2 = 2;             // signed 32-bit
constexpr int POST_TAX_KEY3 = 6;             // signed 16-bit
constexpr int POST_TAX_KEY4 = 8;             // signed 32-bit
constexpr int POST_TAX_KEY5 = 12;            // signed 32-bit
constexpr int POST_TAX_KEY_SIZE = 16;
constexpr int POST_TAX_ITEMS = 16;
constexpr int POST_TAX_MAX_RECORD = 272;
constexpr uint16_t POST_TAX_TAG_TRADE_ID = 105;  // 32-bit trade id; 0: no trade
