// Runtime time calls with 32-bit times. Times before 1970 are refused (null), as the runtime the
// module was written for does; results live in a buffer per thread, overwritten by the next call.
#include "crt.h"

#include <cerrno>
#include <cstdio>

namespace {

thread_local struct tm local_fields;
thread_local char ctime_text[80];   // 26 used; room for any field values

constexpr const char *day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

__time32_t _time32(__time32_t *out) {
    const __time32_t now = static_cast<__time32_t>(time(nullptr));
    if (out) *out = now;
    return now;
}

struct tm *_localtime32(const __time32_t *time) {
    if (!time || *time < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const time_t seconds = *time;
    return localtime_r(&seconds, &local_fields);
}

// "Www Mmm DD hh:mm:ss YYYY\n" in English whatever the locale, the day with two digits.
char *_ctime32(const __time32_t *time) {
    const struct tm *fields = _localtime32(time);
    if (!fields) return nullptr;
    snprintf(ctime_text, sizeof ctime_text, "%s %s %02d %02d:%02d:%02d %04d\n", day_names[fields->tm_wday],
             month_names[fields->tm_mon], fields->tm_mday, fields->tm_hour, fields->tm_min, fields->tm_sec,
             fields->tm_year + 1900);
    return ctime_text;
}
