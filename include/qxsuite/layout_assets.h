// Layouts of the fixed-asset files. Numbers are little-endian.
#pragma once

#include <cstdint>

// ---- "qchfxxxx.qxl" (QCHF + chart code): depreciation policies --------------------------------
// One record per business, group (or account on charts of analysis level 2 and above) and policy.
// Variable length, fixed part 28 bytes, at most 540 bytes.
//   key 0: first field, business record number, group, the two further fields, policy number
//          (six signed 32-bit fields at 0, 4, 8, 12, 16, 20); unique.
//   key 1: business record number, first field, group, further fields, policy number (the same
//          six fields led by the business record number); unique.
// Short-tag items from offset 28; item 167 holds the trade id (32-bit; 0: no trade).
// SQL fixed field "f_bus_recno" = the business record number.
constexpr int POLICY_FIRST_FIELD = 0;        // signed 32-bit, the policy screens' own
constexpr int POLICY_BUSINESS_RECNO = 4;
constexpr int POLICY_GROUP = 8;              // group number, or account number (analysis level 2+)
constexpr int POLICY_FURTHER1 = 12;
constexpr int POLICY_FURTHER2 = 16;
constexpr int POLICY_NUMBER = 20;
constexpr int POLICY_FURTHER3 = 24;          // not in a key
constexpr int POLICY_KEY_SIZE = 24;
constexpr int POLICY_ITEMS = 28;
constexpr int POLICY_MAX_RECORD = 540;
constexpr uint16_t POLICY_TAG_TRADE_ID = 167;

// ---- "qdat3101.qxl": asset records per account period and chart ---------------------------------
// Variable length, fixed part 17 bytes, at most 1000 bytes.
//   key 0: chart code, period identifier, group, asset number; unique.
//   key 1: period identifier, chart code, group, asset number; unique (the walk of one period).
// Short-tag items from offset 17.
constexpr int ASSET_CHART = 0;               // 4 characters and NUL, upper case
constexpr int ASSET_PERIOD = 5;              // signed 32-bit (qdat1202 identifier)
constexpr int ASSET_GROUP = 9;               // signed 32-bit group or account number
constexpr int ASSET_NUMBER = 13;             // signed 32-bit
constexpr int ASSET_KEY_SIZE = 17;           // either key in key-buffer form
constexpr int ASSET_ITEMS = 17;
constexpr int ASSET_MAX_RECORD = 1000;
constexpr int ASSET_CLEARED_BEFORE_READ = 540; // bytes the extract clears before each read
