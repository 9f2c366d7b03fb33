// The account periods "qdat1202.qxl": reference-counted, so that a step opening it inside a run
// that holds it already shares the run's open. Layout in layout_periods.h.
#pragma once

#include "datafile.h"

// An account period as the module uses it; g_period holds the record last read (the module's
// current period record).
struct AccountPeriod {
    int32_t id = 0;                // record number other files refer to (key 1)
    int32_t business_recno = 0;
    int32_t end_date = 0;
    int16_t number = 0;            // tells apart periods of one business with one end date
    int32_t start_date = 0;
};

// Key 0 fields of the last record read (also of a record outside the requested leading fields).
struct PeriodKey {
    int32_t business_recno = 0;
    int32_t end_date = 0;
    int16_t number = 0;
};

extern DataFile g_periods_file;
extern AccountPeriod g_period;
extern PeriodKey g_period_key;

// Opens when the count is 0 and counts up; the status (a failure is reported and not counted).
int OpenAccountPeriods();
// Counts down and closes at 0 (see CloseCountedFile for the argument).
int CloseAccountPeriods(int argument);
int CreateAccountPeriods();

// Reads on key 0 (business record number, end date, period number) with an operation from the key
// given; on success the record goes to g_period and its key to g_period_key. A record whose first
// `leading` key fields (0 to 3) differ from the requested ones gives BT_KEY_NOT_FOUND (g_period is
// left alone, g_period_key names the record met). On the
// SQL back end announce the run's prefill cache (AnnouncePrefill) before the read.
int ReadPeriodByBusiness(int operation, int32_t business_recno, int32_t end_date, int16_t number, int leading);
// The period of a business with an end date (the first of that date); BT_KEY_NOT_FOUND when none.
int FindPeriodByEndDate(int32_t business_recno, int32_t end_date);
// Get equal on key 1 (the period's record number); on success the record goes to g_period.
int ReadPeriodById(int32_t id);
// Insert (2) or update (3) of a period record made from `period`; delete (4) of the record last read.
int WriteAccountPeriod(int operation, const AccountPeriod &period);
// A new period record number from the record manager's counter (0 when none could be had).
int32_t NewAccountPeriodId();
// SQL back end: a prefill cache over the business's periods on key 0, filter
// "(<f_bus_recno> = <business>)"; 0 elsewhere.
int StartPeriodsPrefill(int32_t business_recno);

void PackAccountPeriod(const AccountPeriod &period, unsigned char *record);
AccountPeriod UnpackAccountPeriod(const unsigned char *record);
