// Layouts of the practice-database files held per business and per account period. Numbers are
// little-endian; dates are the suite's day numbers.
#pragma once

#include <cstdint>

// ---- "QDAT1203.qxl": typed records of a business ------------------------------------------------
// Variable length, at most 16384 bytes.
//   key 0: business record number, kind, period identifier, sequence (all signed 32-bit); unique.
// Items from offset 16: 32-bit tag, signed 16-bit length, data; the list ends with the tag
// 0xFFFFFFFF (0xFFFFFFFE is read as an end too).
//   kind 4: the business-tax record, one per business (period and sequence 0);
//   kind 6: client dates, one per business; items 405, 412 and 413 hold 32-bit day numbers;
//   kind 7: fixed-asset defaults, one per business;
//   kind 8: tax shares: period identifier at 8, share number at 12.
constexpr int CLIENT_DATA_RECNO = 0;
constexpr int CLIENT_DATA_KIND = 4;
constexpr int CLIENT_DATA_PERIOD = 8;
constexpr int CLIENT_DATA_SEQUENCE = 12;
constexpr int CLIENT_DATA_KEY_SIZE = 16;
constexpr int CLIENT_DATA_ITEMS = 16;
constexpr int CLIENT_DATA_MAX_RECORD = 16384;
constexpr int32_t CLIENT_DATA_BUSINESS_TAX = 4;
constexpr int32_t CLIENT_DATA_DATES = 6;
constexpr int32_t CLIENT_DATA_ASSET_DEFAULTS = 7;
constexpr int32_t CLIENT_DATA_TAX_SHARES = 8;
constexpr uint32_t CLIENT_DATES_TAG_FIRST = 405;   // the three client dates, 32-bit each
constexpr uint32_t CLIENT_DATES_TAG_SECOND = 412;
constexpr uint32_t CLIENT_DATES_TAG_THIRD = 413;

// ---- "qdat1204.qxl": tax data per account period -------------------------------------------------
// Variable length, at most 1000 bytes.
//   key 0: period identifier (signed 32), a 16-bit field (signed), trade id (signed 32); unique.
// Short-tag items from offset 10. A trade id of 0: the record belongs to no trade.
constexpr int TAX_DATA_PERIOD = 0;
constexpr int TAX_DATA_FIELD = 4;
constexpr int TAX_DATA_TRADE_ID = 6;
constexpr int TAX_DATA_KEY_SIZE = 10;
constexpr int TAX_DATA_ITEMS = 10;
constexpr int TAX_DATA_MAX_RECORD = 1000;
constexpr int TAX_DATA_READ_BUFFER = 1010;

// ---- "qdat1205.qxl": tax notes per account period ------------------------------------------------
// Variable length, at most 16000 bytes.
//   key 0: note type (signed 16), sub-field (signed 16), period identifier (signed 32), note
//          number (signed 16); unique.
// Items from offset 10: note type 3 short tags; every other type 32-bit tags with a signed 16-bit
// length (a note of kind 2 written by the business-tax screens has sub-field 1).
constexpr int TAX_NOTE_TYPE = 0;
constexpr int TAX_NOTE_SUBFIELD = 2;
constexpr int TAX_NOTE_PERIOD = 4;
constexpr int TAX_NOTE_NUMBER = 8;
constexpr int TAX_NOTE_KEY_SIZE = 10;
constexpr int TAX_NOTE_ITEMS = 10;
constexpr int TAX_NOTE_MAX_RECORD = 16000;
constexpr int TAX_NOTE_READ_BUFFER = 16010;
constexpr int16_t TAX_NOTE_SHORT_TAG_TYPE = 3;
