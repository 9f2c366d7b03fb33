// Layouts of the per-trade record files: leased expensive cars "qdat1325.qxl", per-trade
// business-tax records "qdat1350.qxl" and building allowances "QDAT1327.QXL". A record is its
// fixed part (the key) followed by items: 32-bit tag, 16-bit length, data; the list ends with
// 0xFFFFFFFF. The items map to a fixed field set per record type through a field table (rows
// below: tag, offset in the field set, length, FTAB_BYTES 0 / FTAB_TEXT 4). Numbers are
// little-endian.
#pragma once

#include <cstdint>

struct FieldRow {
    uint32_t tag;
    uint16_t offset;
    uint16_t length;
    uint16_t type;       // 0 plain bytes, 4 text
};

// ---- "qdat1325.qxl": leased expensive cars -----------------------------------------------------
// Fixed part 16 bytes; one key of five segments, all compared as unsigned numbers; unique.
constexpr int CAR_RECORD_TYPE = 0;           // 16-bit; 1 = car record, the only type with items
constexpr int CAR_BUSINESS_RECNO = 2;        // 32-bit
constexpr int CAR_PERIOD = 6;                // 32-bit account period identifier (qdat1202)
constexpr int CAR_FIELD = 10;                // 16-bit
constexpr int CAR_NUMBER = 12;               // 32-bit car record number
constexpr int CAR_KEY_SIZE = 16;
constexpr int CAR_RECORD_BUFFER = 1040;
constexpr int16_t CAR_TYPE_CAR = 1;
constexpr int32_t CAR_COUNTER = 3054;        // record-number counter of the car record numbers
constexpr int CAR_FIELD_SET_SIZE = 288;      // bytes 136 to 147 belong to no item
constexpr FieldRow CAR_FIELDS[] = {
    {1000, 0, 100, 4}, {1001, 100, 4, 0}, {1002, 104, 4, 0}, {1003, 108, 8, 0},
    {1004, 116, 8, 0}, {1005, 124, 8, 0}, {1006, 132, 4, 0}, {1009, 148, 128, 0},
    {1010, 276, 4, 0}, {1011, 280, 4, 0}, {1012, 284, 4, 0},
};
constexpr uint32_t CAR_TAG_TRADE_ID = 1012;
constexpr int CAR_FIELD_TRADE_ID = 284;

// ---- "qdat1350.qxl": per-trade business-tax records -------------------------------------------
// Fixed part 18 bytes; one key of five segments, all compared as unsigned numbers; unique.
constexpr int TRADE_TAX_RECORD_TYPE = 0;     // 16-bit
constexpr int TRADE_TAX_BUSINESS_RECNO = 2;  // 32-bit
constexpr int TRADE_TAX_PERIOD = 6;          // 32-bit account period identifier (qdat1202)
constexpr int TRADE_TAX_CTAP_ID = 10;        // 32-bit
constexpr int TRADE_TAX_SUBNUMBER = 14;      // 32-bit; the trade id for types 65, 215 and 251
constexpr int TRADE_TAX_KEY_SIZE = 18;
constexpr int TRADE_TAX_RECORD_BUFFER = 2018;

// The 47 record types that carry items, with the size of each type's field set. A record of
// any other type is its bare key.
struct TradeTaxType {
    int16_t type;
    uint16_t field_set_size;
};
constexpr TradeTaxType TRADE_TAX_TYPES[] = {
    {5, 48},    {10, 588},  {15, 104},  {35, 118},  {55, 90},   {65, 388},  {71, 144},  {84, 52},
    {85, 1332}, {86, 136},  {90, 132},  {91, 628},  {92, 66},   {93, 136},  {94, 96},   {96, 88},
    {99, 1584}, {100, 323}, {101, 1491}, {102, 931}, {103, 867}, {104, 291}, {105, 532}, {106, 291},
    {201, 77},  {202, 96},  {212, 306}, {213, 8},   {214, 48},  {215, 322}, {216, 103}, {218, 313},
    {219, 8},   {220, 312}, {221, 8},   {222, 144}, {232, 144}, {233, 387}, {234, 96},  {236, 24},
    {244, 144}, {250, 116}, {251, 200}, {253, 16},  {254, 200}, {255, 316}, {256, 904},
};
// The leading rows of two types' field tables (type 5 goes on with 4-byte plain fields from tag
// 205 at offset 18; type 15 is complete).
constexpr FieldRow TRADE_TAX_TYPE5_FIELDS[] = {{200, 0, 2, 0}, {201, 2, 4, 4}, {202, 6, 6, 4}, {203, 12, 6, 4}};
constexpr FieldRow TRADE_TAX_TYPE15_FIELDS[] = {{400, 0, 4, 0}, {401, 4, 2, 0}, {402, 6, 57, 4}, {403, 63, 41, 4}};
// Fields of types 101 and 102 that a replace reads (offsets in the field set).
constexpr int TRADE_TAX_101_IDENTIFIER = 879;    // 32-bit
constexpr int TRADE_TAX_101_AMOUNTS1 = 287;      // 8 doubles
constexpr int TRADE_TAX_101_AMOUNTS2 = 1427;     // 6 doubles
constexpr int TRADE_TAX_102_KIND = 303;          // text, 256 bytes: C copied, L, A
constexpr int TRADE_TAX_102_SOURCE = 815;        // 32-bit identifier of the type-101 record
constexpr int TRADE_TAX_102_AMOUNTS = 819;       // 14 doubles

// ---- "QDAT1327.QXL": building allowances ----------------------------------------------------------
// Fixed part 24 bytes: six 32-bit fields. Two keys of six segments each, every segment an unsigned
// number (extended type 14); both unique.
//   key 0: fields at 0, 4, 8, 12, 16, 20;  key 1: fields at 0, 4, 16, 20, 8, 12.
constexpr int ALLOWANCE_BUSINESS_RECNO = 0;
constexpr int ALLOWANCE_TYPE = 4;            // 1 to 5 carry items
constexpr int ALLOWANCE_FIELD1 = 8;
constexpr int ALLOWANCE_FIELD2 = 12;
constexpr int ALLOWANCE_PERIOD = 16;         // account period identifier (qdat1202)
constexpr int ALLOWANCE_FIELD3 = 20;
constexpr int ALLOWANCE_KEY_SIZE = 24;
constexpr int ALLOWANCE_RECORD_BUFFER = 280;
constexpr int ALLOWANCE_FIELD_SET_SIZE = 166;
constexpr FieldRow ALLOWANCE_FIELDS[] = {
    {101, 0, 4, 0},   {102, 4, 1, 0},   {103, 5, 4, 0},   {105, 9, 4, 0},   {106, 13, 8, 0},
    {107, 21, 8, 0},  {108, 29, 4, 0},  {109, 33, 8, 0},  {110, 41, 8, 0},  {111, 49, 8, 0},
    {112, 57, 4, 0},  {201, 61, 4, 0},  {202, 65, 8, 0},  {203, 73, 8, 0},  {204, 81, 8, 0},
    {205, 89, 8, 0},  {206, 97, 8, 0},  {207, 105, 8, 0}, {208, 113, 8, 0}, {301, 121, 4, 0},
    {401, 125, 41, 4},
};

// Lengths of the create definitions of the three files.
constexpr int CAR_DEFINITION_SIZE = 96;
constexpr int TRADE_TAX_DEFINITION_SIZE = 96;
constexpr int ALLOWANCE_DEFINITION_SIZE = 208;
