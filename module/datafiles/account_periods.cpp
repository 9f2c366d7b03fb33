/*
 * Reads and writes the account period records of "qdat1202.qxl". PackAccountPeriod and
 * UnpackAccountPeriod move an AccountPeriod to and from the fixed record bytes. A read that finds
 * a record unpacks it into g_period, and key 0 reads also keep the key they met in g_period_key.
 * Writes pack the given period and, once stored, make it g_period unless the operation was a
 * delete.
 */
#include "account_periods.h"

#include "catalogue.h"
#include "layout_periods.h"

#include <cstring>

DataFile g_periods_file{"qdat1202.qxl", FileFolder::Data, PERIOD_RECORD_SIZE, {}, 0, {}, {}};
AccountPeriod g_period;
PeriodKey g_period_key;

namespace {

// Key 0 bytes compared for 0 to 3 leading fields: none, the business (4), with the end date (8),
// and the whole key with the number.
constexpr int LEADING_BYTES[] = {0, 4, 8, PERIOD_KEY0_SIZE};

int take_record(int status) {
    // On any status but BT_OK, g_period keeps the record read before.
    if (status == BT_OK) g_period = UnpackAccountPeriod(g_periods_file.record);
    return status;
}

}  // namespace

void PackAccountPeriod(const AccountPeriod &period, unsigned char *record) {
    // Zeroed first so that every byte outside the five fields is 0.
    std::memset(record, 0, PERIOD_RECORD_SIZE);
    put_i32(record + PERIOD_ID, period.id);
    put_i32(record + PERIOD_BUSINESS_RECNO, period.business_recno);
    put_i32(record + PERIOD_END_DATE, period.end_date);
    put_i16(record + PERIOD_NUMBER, period.number);
    put_i32(record + PERIOD_START_DATE, period.start_date);
}

AccountPeriod UnpackAccountPeriod(const unsigned char *record) {
    AccountPeriod period;
    period.id = get_i32(record + PERIOD_ID);
    period.business_recno = get_i32(record + PERIOD_BUSINESS_RECNO);
    period.end_date = get_i32(record + PERIOD_END_DATE);
    period.number = get_i16(record + PERIOD_NUMBER);
    period.start_date = get_i32(record + PERIOD_START_DATE);
    return period;
}

int OpenAccountPeriods() { return OpenCountedFile(g_periods_file); }

int CloseAccountPeriods(int argument) { return CloseCountedFile(g_periods_file, argument); }

int CreateAccountPeriods() { return CreateDataFile(g_periods_file); }

int ReadPeriodByBusiness(int operation, int32_t business_recno, int32_t end_date, int16_t number, int leading) {
    unsigned char key[PERIOD_KEY0_SIZE];
    put_i32(key, business_recno);
    put_i32(key + 4, end_date);
    put_i16(key + 8, number);
    // The field count is clamped to 0..3: -1 compares nothing, and 7 compares the whole key.
    const int compared = LEADING_BYTES[leading < 0 ? 0 : leading > 3 ? 3 : leading];
    const int status = ReadMatching(g_periods_file, operation, key, sizeof key, compared, 0);
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_periods_file.key;
        g_period_key = {get_i32(k), get_i32(k + 4), get_i16(k + 8)};
    }
    return take_record(status);
}

int FindPeriodByEndDate(int32_t business_recno, int32_t end_date) {
    // INT16_MIN with greater-or-equal starts at the lowest number of that end date, and 2 leading
    // fields reject any other business or date. With periods 1 and 2 on one date, period 1 is
    // found.
    return ReadPeriodByBusiness(BT_GET_GREATER_OR_EQUAL, business_recno, end_date, INT16_MIN, 2);
}

int ReadPeriodById(int32_t id) {
    unsigned char key[PERIOD_KEY1_SIZE];
    put_i32(key, id);
    return take_record(ReadDataFile(g_periods_file, BT_GET_EQUAL, key, sizeof key, 1));
}

int WriteAccountPeriod(int operation, const AccountPeriod &period) {
    unsigned char record[PERIOD_RECORD_SIZE];
    PackAccountPeriod(period, record);
    const int status = WriteDataFile(g_periods_file, operation, record, sizeof record);
    // The modulo strips a lock bias, so a locked delete also leaves g_period as it was.
    if (status == BT_OK && operation % BT_LOCK_BIAS != BT_DELETE) g_period = period;
    return status;
}

int32_t NewAccountPeriodId() {
    int32_t id = 0;
    // 0 whenever the allocator does not return a positive result.
    return Alloc_Recno_mast010(PERIOD_COUNTER, &id) > 0 ? id : 0;
}

int StartPeriodsPrefill(int32_t business_recno) { return StartPrefillEquals(g_periods_file, "f_bus_recno", business_recno, 0); }
