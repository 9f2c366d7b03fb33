// Layouts of the account-period files of the practice database. Numbers are little-endian; dates
// are the suite's day numbers (signed 32-bit).
#pragma once

#include <cstdint>

// ---- "qdat1202.qxl": account periods ------------------------------------------------------------
// Fixed length, 24 bytes.
//   key 0: business record number, end date, period number (signed 32, signed 32, signed 16);
//          unique. The order in which a business's periods are walked.
//   key 1: identifier (signed 32-bit); unique. The "record number" other files refer to.
// SQL fixed field "f_bus_recno" = the business record number.
constexpr int PERIOD_RECORD_SIZE = 24;
constexpr int PERIOD_ID = 0;                 // signed 32-bit, allocated with PERIOD_COUNTER
constexpr int PERIOD_BUSINESS_RECNO = 4;     // signed 32-bit
constexpr int PERIOD_END_DATE = 8;           // signed 32-bit day number
constexpr int PERIOD_NUMBER = 12;            // signed 16-bit: tells apart periods with one end date
constexpr int PERIOD_START_DATE = 14;        // signed 32-bit day number
constexpr int PERIOD_FLAGS = 18;             // 16-bit, the accounts-period screens' own; 0
                                             // bytes 20 to 23: zero
constexpr int PERIOD_KEY0_SIZE = 10;         // key-buffer form of key 0
constexpr int PERIOD_KEY1_SIZE = 4;
// Record-number counter of the identifiers (Alloc_Recno_mast010).
constexpr int32_t PERIOD_COUNTER = 1202;

// ---- "QDAT3002.QXL": account periods used on a chart -------------------------------------------
// One record per account period, business and chart. Fixed length, 16 bytes.
//   key 0: period identifier, business record number, chart code; unique.
//   key 1: business record number, chart code, period identifier; unique.
constexpr int PERIOD_LINK_RECORD_SIZE = 16;
constexpr int PERIOD_LINK_PERIOD_ID = 0;     // signed 32-bit (qdat1202 identifier)
constexpr int PERIOD_LINK_BUSINESS_RECNO = 4;    // signed 32-bit
constexpr int PERIOD_LINK_CHART = 8;         // 4 characters and NUL, upper case
                                             // bytes 13 to 15: zero
constexpr int PERIOD_LINK_KEY_SIZE = 13;
