// Day numbers of the suite and their calendar dates.
#include "host.h"

#include <cstdio>
#include <cstring>

namespace {

// Days from 1 March of year 0 (proleptic Gregorian) to the given date; months counted from March
// so that the leap day falls at the end of the year.
int64_t days_from_civil(int64_t y, int m, int d) {
    // January and February count as months of the previous year, so the leap day falls at the end
    // of the counted year.
    y -= m <= 2;
    // Eras are 400-year cycles of 146097 days; subtracting 399 makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the year from 1 March: March gives 0 and April gives (153*1+2)/5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// This is the day before 1 January 1900, so that date is day 1.
const int64_t DAY_ZERO = days_from_civil(1899, 12, 31);

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int m, int y) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

int32_t date_to_int(int day, int month, int year) {
    // A date out of range gives 0, including 29 February 1900, since 1900 is not a leap year.
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(month, year)) return 0;
    return int32_t(days_from_civil(year, month, day) - DAY_ZERO);
}

bool int_to_date(int32_t date, int *day, int *month, int *year) {
    // Day 0 and negative numbers are not dates.
    if (date <= 0) return false;
    int64_t z = DAY_ZERO + date;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const int y = int(yoe + era * 400 + (m <= 2));
    if (day) *day = d;
    if (month) *month = m;
    if (year) *year = y;
    return true;
}

// Without `text`, the result lands in a per-thread buffer that the next call on the same thread
// overwrites.
char *Date_to_Char_genr010(int32_t date, char *text, const char *separator) {
    thread_local char own[32];
    char *out = text ? text : own;
    int d, m, y;
    if (!int_to_date(date, &d, &m, &y)) {
        out[0] = 0;
        return out;
    }
    const char *sep = separator ? separator : "/";
    // Only the first character of the separator is used, and 11 bytes hold "dd/mm/yyyy" and its
    // terminator: 5 March 2024 with "-" gives "05-03-2024".
    std::snprintf(out, 11, "%02d%.1s%02d%.1s%04d", d, sep, m, sep, y);
    return out;
}
