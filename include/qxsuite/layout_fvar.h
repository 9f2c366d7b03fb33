// Record layouts of the financial-variable library's files. Numbers are little-endian.
#pragma once

#include <cstdint>

// ---- "QDAT3005.QXL": values ---------------------------------------------------------------------
// Variable length: 22 fixed bytes, then `length` bytes of data.
//   key 0: period id, kind, number (signed 32, signed 16, unsigned 32); unique. The client and
//          ordinary walks.
//   key 1: period id, number (signed 32, unsigned 32); unique. One value per period and number;
//          the tidy walk.
// SQL fixed field "f_period_id" = the period id.
constexpr const char *FVAR_VALUES_FILE = "QDAT3005.QXL";
constexpr int FVAR_VALUE_PERIOD = 0;         // signed 32-bit account period record number
constexpr int FVAR_VALUE_KIND = 4;           // signed 16-bit: FVAR_KIND_ORDINARY / FVAR_KIND_CLIENT
constexpr int FVAR_VALUE_NUMBER = 6;         // unsigned 32-bit
constexpr int FVAR_VALUE_TYPE = 10;          // signed 32-bit FVAR_TYPE
constexpr int FVAR_VALUE_REFERENCE = 14;     // signed 32-bit FVAR_REFERENCE_TYPE
constexpr int FVAR_VALUE_LENGTH = 18;        // unsigned 32-bit: bytes of data
constexpr int FVAR_VALUE_DATA = 22;
constexpr int FVAR_VALUE_FIXED_SIZE = 22;
constexpr int FVAR_VALUE_KEY0_SIZE = 10;
constexpr int FVAR_VALUE_KEY1_SIZE = 8;
constexpr int16_t FVAR_KIND_ORDINARY = 0;
constexpr int16_t FVAR_KIND_CLIENT = 1;

// ---- "QDAT3006.QXL": dictionary -----------------------------------------------------------------
// Fixed length, 84 bytes. key 0: number (unsigned 32); unique.
constexpr const char *FVAR_DICTIONARY_FILE = "QDAT3006.QXL";
constexpr int FVAR_DICT_NUMBER = 0;          // unsigned 32-bit
constexpr int FVAR_DICT_REFERENCE = 4;       // signed 32-bit FVAR_REFERENCE_TYPE
constexpr int FVAR_DICT_TYPE = 8;            // signed 32-bit FVAR_TYPE
constexpr int FVAR_DICT_MAX_LENGTH = 12;     // unsigned 32-bit
constexpr int FVAR_DICT_FLAGS = 16;          // unsigned 32-bit
constexpr int FVAR_DICT_NAME = 20;           // 64 bytes, NUL-terminated
constexpr int FVAR_DICT_NAME_SIZE = 64;
constexpr int FVAR_DICT_RECORD_SIZE = 84;
constexpr int FVAR_DICT_KEY_SIZE = 4;

// ---- "QDAT3007.QXL": bridges --------------------------------------------------------------------
// Fixed length, 12 bytes. key 0: version, from number (signed 32, unsigned 32); unique.
constexpr const char *FVAR_BRIDGES_FILE = "QDAT3007.QXL";
constexpr int FVAR_BRIDGE_VERSION = 0;       // signed 32-bit
constexpr int FVAR_BRIDGE_FROM = 4;          // unsigned 32-bit
constexpr int FVAR_BRIDGE_TO = 8;            // unsigned 32-bit
constexpr int FVAR_BRIDGE_RECORD_SIZE = 12;
constexpr int FVAR_BRIDGE_KEY_SIZE = 8;
