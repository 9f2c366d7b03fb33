// Record files of the accounts-production interop library and the layout of the blobs it hands
// out and takes back. Numbers are little-endian; texts are NUL-terminated in fixed-width fields.
// The library, the catalogue and the sample-data generator share these definitions.
#pragma once

#include <cstdint>

// ---- "QDAT4101.QXL": iXBRL mappings, one per chart account of a client --------------------------
// Fixed length, 256 bytes.
//   key 0: business record number, kind, account code (all signed 32-bit); unique.
constexpr const char *IXBRL_FILE = "QDAT4101.QXL";
constexpr int IXBRL_RECNO = 0;
constexpr int IXBRL_KIND = 4;
constexpr int IXBRL_ACCOUNT = 8;            // chart account code
constexpr int IXBRL_SIGN = 12;              // signed 16-bit: 1 as the account stands, -1 reversed
constexpr int IXBRL_TAXONOMY = 14;          // text, 32 bytes
constexpr int IXBRL_CONCEPT = 46;           // text, 128 bytes: the tagged concept
constexpr int IXBRL_DIMENSION = 174;        // text, 82 bytes: dimension member, empty when none
constexpr int IXBRL_RECORD_SIZE = 256;
constexpr int IXBRL_KEY_SIZE = 12;
constexpr int IXBRL_TAXONOMY_SIZE = 32;
constexpr int IXBRL_CONCEPT_SIZE = 128;
constexpr int IXBRL_DIMENSION_SIZE = 82;

// ---- "QDAT4102.QXL": the trades of a client --------------------------------------------------------
// Fixed length, 72 bytes. Trade ids are unique across the practice.
//   key 0: business record number, kind, trade id (all signed 32-bit); unique.
//   key 1: trade id; unique.
constexpr const char *TRADE_FILE = "QDAT4102.QXL";
constexpr int TRADE_RECNO = 0;
constexpr int TRADE_KIND = 4;
constexpr int TRADE_ID = 8;
constexpr int TRADE_NAME = 12;              // text, 41 bytes
constexpr int TRADE_ACTIVITY = 53;          // signed 32-bit activity (industry) code
constexpr int TRADE_STARTED = 57;           // day number, 0 when not known
constexpr int TRADE_CEASED = 61;            // day number, 0 while trading
constexpr int TRADE_FLAGS = 65;             // 16-bit; TRADE_MAIN marks the main trade
constexpr int TRADE_RECORD_SIZE = 72;       // bytes 67 to 71 are zero
constexpr int TRADE_KEY0_SIZE = 12;
constexpr int TRADE_NAME_SIZE = 41;
constexpr uint16_t TRADE_MAIN = 1;

// Client kinds the library keeps records under: businesses of type 6, and every other business.
constexpr int32_t INTEROP_KIND_TYPE6 = 5;
constexpr int32_t INTEROP_KIND_BUSINESS = 2;

// ---- blobs -----------------------------------------------------------------------------------------
// Header (24 bytes), then `count` entries of `entry size` bytes each, nothing after them.
//   0  magic, 4 bytes: "QXIX" (iXBRL mappings) or "QXMT" (multiple trades)
//   4  version, 16-bit: INTEROP_BLOB_VERSION
//   6  header size, 16-bit: INTEROP_BLOB_HEADER_SIZE
//   8  business record number the records came from, signed 32-bit
//   12 kind they came from, signed 32-bit
//   16 count, unsigned 32-bit
//   20 entry size, 16-bit
//   22 zero, 16-bit
constexpr char IXBRL_BLOB_MAGIC[4] = {'Q', 'X', 'I', 'X'};
constexpr char TRADE_BLOB_MAGIC[4] = {'Q', 'X', 'M', 'T'};
constexpr uint16_t INTEROP_BLOB_VERSION = 1;
constexpr int INTEROP_BLOB_HEADER_SIZE = 24;
constexpr int BLOB_MAGIC = 0;
constexpr int BLOB_VERSION = 4;
constexpr int BLOB_HEADER_SIZE = 6;
constexpr int BLOB_RECNO = 8;
constexpr int BLOB_KIND = 12;
constexpr int BLOB_COUNT = 16;
constexpr int BLOB_ENTRY_SIZE = 20;
constexpr int BLOB_RESERVED = 22;

// iXBRL entry: the record without business record number and kind (248 bytes).
//   0 account code, 4 sign, 6 taxonomy (32), 38 concept (128), 166 dimension (82)
constexpr int IXBRL_ENTRY_ACCOUNT = 0;
constexpr int IXBRL_ENTRY_SIGN = 4;
constexpr int IXBRL_ENTRY_TAXONOMY = 6;
constexpr int IXBRL_ENTRY_CONCEPT = 38;
constexpr int IXBRL_ENTRY_DIMENSION = 166;
constexpr int IXBRL_ENTRY_SIZE = 248;

// Trade entry (59 bytes): 0 trade id, 4 name (41), 45 activity, 49 started, 53 ceased, 57 flags.
constexpr int TRADE_ENTRY_ID = 0;
constexpr int TRADE_ENTRY_NAME = 4;
constexpr int TRADE_ENTRY_ACTIVITY = 45;
constexpr int TRADE_ENTRY_STARTED = 49;
constexpr int TRADE_ENTRY_CEASED = 53;
constexpr int TRADE_ENTRY_FLAGS = 57;
constexpr int TRADE_ENTRY_SIZE = 59;
