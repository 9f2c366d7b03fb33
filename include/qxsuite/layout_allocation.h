// Layouts of the support-cost file "QDAT3013.qxl" and the basis-of-allocation file
// "QDAT3014.qxl" (charity and academy charts). Both share one record form. Numbers are
// little-endian.
#pragma once

#include <cstdint>

// Variable length, fixed part 21 bytes, at most 533 bytes.
//   key 0 (21 bytes): record type (signed 32), owner kind (byte), business record number (signed
//          32), three further fields (signed 32 at 9, 13 and 17); unique.
// The owner kind is 4 for an ordinary business record, 2 otherwise. Items from offset 21: 32-bit
// tag, 16-bit length, data; the list ends with 0xFFFFFFFF (0xFFFFFFFE is read as an end too).
constexpr int ALLOCATION_RECORD_TYPE = 0;
constexpr int ALLOCATION_OWNER_KIND = 4;
constexpr int ALLOCATION_BUSINESS_RECNO = 5;
constexpr int ALLOCATION_FIELD1 = 9;
constexpr int ALLOCATION_FIELD2 = 13;
constexpr int ALLOCATION_FIELD3 = 17;
constexpr int ALLOCATION_KEY_SIZE = 21;
constexpr int ALLOCATION_ITEMS = 21;
constexpr int ALLOCATION_MAX_RECORD = 533;
constexpr uint8_t OWNER_KIND_BUSINESS = 4;
constexpr uint8_t OWNER_KIND_OTHER = 2;

// Record types of "QDAT3013.qxl".
constexpr int32_t SUPPORT_COST_GROUP = 1;    // support cost group details
constexpr int32_t SUPPORT_COST_ACCOUNT = 2;  // support cost account details
// Record types of "QDAT3014.qxl".
constexpr int32_t ALLOCATION_RATIO = 2;      // basis of allocation ratios
constexpr int32_t ALLOCATION_DETAIL = 7;     // basis of allocation details

// Items the charity screens keep in both files (the module copies items without reading them).
constexpr uint32_t ALLOCATION_TAG_NAME = 1;      // text, up to 40 characters and NUL
constexpr uint32_t ALLOCATION_TAG_AMOUNT = 2;    // 8-byte IEEE double: a ratio or a percentage
constexpr uint32_t ALLOCATION_TAG_ACCOUNT = 3;   // 32-bit account number
