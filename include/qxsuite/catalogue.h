// Layouts of the suite's record files that the module reads fields of, and the file
// specifications the suite creates them with. Offsets are byte offsets in the record; numbers
// are little-endian.
#pragma once

#include "suite_api.h"

#include <cstdint>

// Client file "QDAT1005.QXL" (key 0: client identifier).
constexpr int CLIENT_RECORD_SIZE = 64;
constexpr int CLIENT_ID = 0;              // 11 bytes, NUL-terminated, upper case
constexpr int CLIENT_BUSINESS_RECNO = 12; // signed 32-bit
constexpr int CLIENT_FLAGS = 16;          // 32-bit; bit 0: selected for bulk extract
constexpr int CLIENT_KEY_SIZE = 11;

// Business file "qdat1201.qxl" (key 0: business record number).
constexpr int BUSINESS_RECORD_SIZE = 128;
constexpr int BUSINESS_RECNO = 0;         // signed 32-bit
constexpr int BUSINESS_NAME = 4;          // 41 bytes, NUL-terminated
constexpr int BUSINESS_TYPE = 46;         // 16-bit
constexpr int BUSINESS_OPTIONS = 48;      // 32-bit option mask
constexpr int BUSINESS_GROUP_STRUCTURE = 52;  // 16-bit
constexpr int BUSINESS_ACADEMY = 54;      // byte: 1 for an academy
constexpr int BUSINESS_OWNER = 55;        // byte

// Chart file "QCHAxxxx.QXL" (key 0: record type 16-bit, code 32-bit; the control record is
// type 0, code 0).
constexpr int CHART_RECORD_SIZE = 64;
constexpr int CHART_RECORD_TYPE = 0;      // 16-bit
constexpr int CHART_CODE_FIELD = 2;       // signed 32-bit
constexpr int CHART_KEY_SIZE = 6;
constexpr int CHART_VERSION = 6;          // 16-bit; 2 or more: enhanced chart
constexpr int CHART_BASE_CODE = 8;        // 5 bytes: base chart code and NUL
// 32-bit client-type mask: the kinds of business an enhanced chart is set up for, a bit each:
// 0x01 companies and groups, 0x02 partnerships, 0x04 sole traders, 0x08 other businesses,
// 0x10 LLPs, 0x20 incorporated charities (and groups of charities), 0x40 unincorporated
// charities, 0x80 academies.
constexpr int CHART_CLIENT_TYPES = 13;
constexpr int CHART_OPTIONS = 17;         // 32-bit option mask
constexpr int CHART_DESCRIPTION_SET = 21; // 16-bit
constexpr int CHART_ANALYSIS_LEVEL = 23;  // 16-bit
constexpr int CHART_NAME = 25;            // 31 bytes, NUL-terminated
// 32-bit mask the chart list's filter is matched against: 0x8 companies, 0x2 groups, 0x10
// partnerships, 0x20 sole traders, 0x40 other businesses, 0x80 LLPs, 0x100 incorporated
// charities, 0x200 unincorporated charities, 0x800 academies, 0x400 general-purpose charts.
constexpr int CHART_LIST_TYPES = 56;

// Chart link file "QCHPxxxx.QXL" (key 0: business record number).
constexpr int CHART_LINK_RECORD_SIZE = 8;
constexpr int CHART_LINK_RECNO = 0;       // signed 32-bit
constexpr int CHART_LINK_POST_CODE = 4;   // 3 characters and a zero byte

// Specific-descriptions file "QCHSxxxx.QXL" (key 0: record type, business record number, key
// value; 16 bytes).
constexpr int DESCRIPTION_RECORD_SIZE = 1024;
constexpr int DESCRIPTION_TYPE = 0;       // unsigned 32-bit
constexpr int DESCRIPTION_RECNO = 4;      // signed 32-bit
constexpr int DESCRIPTION_KEY_VALUE = 8;  // 8 bytes
constexpr int DESCRIPTION_KEY_SIZE = 16;
constexpr int DESCRIPTION_ITEMS = 16;

// SQL back end: the chart holding a business (1 with the code when exactly one chart does).
QX_SUITE_API int CICOREGetClientChart(int32_t business_recno, char *chart_code);

// The create specification of a record file, by its name or name template ("QDAT1005.QXL",
// "qchaxxxx.qxl", ...; without case). Its length, or 0 when the file is not in the catalogue or
// `capacity` is too small.
QX_SUITE_API int catalogue_file_spec(const char *name, unsigned char *spec, int capacity);

// Little-endian field access.
inline int16_t get_i16(const unsigned char *p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
inline int32_t get_i32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
inline void put_i16(unsigned char *p, int16_t v) {
    p[0] = uint8_t(uint16_t(v));
    p[1] = uint8_t(uint16_t(v) >> 8);
}
inline void put_i32(unsigned char *p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
