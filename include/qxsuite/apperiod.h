// The accounts-period service: whether an extract of a period must be confirmed first, the
// confirmation itself, and the record of the extracts taken. Its settings live in the record file
// "QDAT1210.QXL" of the data folder, one record per period.
#pragma once

#include "suite_api.h"

#include <cstdint>

#define APPERIOD_FILE_NAME "QDAT1210.QXL"

// Record (fixed, 20 bytes); key 0: period identifier (signed 32, unique).
constexpr int APPERIOD_RECORD_SIZE = 20;
constexpr int APPERIOD_ID = 0;          // signed 32: the period identifier
constexpr int APPERIOD_CONFIRM = 4;     // 16-bit: 1 = ask before an extract
constexpr int APPERIOD_EXTRACTED = 6;   // unsigned 32: time of the last extract (seconds since 1970), 0 = none
constexpr int APPERIOD_FORGET = 10;     // 16-bit: 1 = the last extract was to be forgotten
constexpr int APPERIOD_CHART = 12;      // 5 bytes: chart code of the last extract and NUL
constexpr int APPERIOD_KEY_SIZE = 4;

// Flags of ap_check_BAP_status.
constexpr uint32_t BAP_FLAG_EXTRACTED = 1;   // an extract of the period was recorded before
constexpr uint32_t BAP_FLAG_CONFIRM = 4;     // the extract must be confirmed (ap_inform_BAP_extracted_extended)

// The 8-byte result block: the period identifier (signed 32 at 0) and the time of its last
// extract (unsigned 32 at 4, 0 = none), little-endian.
constexpr int BAP_RESULT_SIZE = 8;

// Fills *flags and the result block for the period. 1 when answered, 0 when it cannot be (no
// flags word, or the settings cannot be read). The reserved arguments are 0.
QX_SUITE_API int ap_check_BAP_status(int32_t period_id, const char *chart_code, uint32_t *flags, int reserved1, int reserved2,
                        unsigned char result[BAP_RESULT_SIZE], int reserved3);

// Called before an extract of the period is taken. When the period is set to be confirmed and
// this is not a bulk run, asks the user; a refusal returns 0 and records nothing. Otherwise the
// extract is recorded (time, forget flag, chart code), the result block updated, and 1 returned.
// A record that cannot be written is reported (not in bulk) and does not stop the extract.
QX_SUITE_API int ap_inform_BAP_extracted_extended(int32_t period_id, int reserved, unsigned char result[BAP_RESULT_SIZE],
                                     const char *chart_code, int bulk, int forget);

// Sets (on non-zero) or clears the confirmation of a period. 0, or the record manager's status.
QX_SUITE_API int ap_set_BAP_confirmation(int32_t period_id, int on);

// The last extract recorded for a period: 1 with its time and forget flag, 0 when none is.
QX_SUITE_API int ap_get_BAP_extract(int32_t period_id, uint32_t *extracted_time, int *forget);
