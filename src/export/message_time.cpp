// DataTime conversions; see message_time.h.
#include "export/message_time.h"

#include <cmath>
#include <cstdio>

namespace exporting {

namespace {

// Fixed English names, because strftime would follow the locale. The order matches tm_wday (0 is
// Sunday) and tm_mon (0 is January).
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so a leap day falls at the year's
    // end. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and the result is 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::tm localTm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::optional<std::time_t> unixTime(store::DateTime value) {
    // Jet counts days from 1899-12-30; before it the fraction runs backwards from the day.
    const double days = value.days;
    if (!std::isfinite(days))
        return std::nullopt;
    // The fraction is a time of day even for negative values: -1.25 is 06:00 on the day before the
    // base date, not 18:00 two days before.
    double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    long long seconds = std::llround(fraction * 86400.0);
    // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which becomes
    // midnight of the next day.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += days < 0 ? -1 : 1;
    }
    // The base date is day -25569, so 45352 becomes epoch day 19783, which is 2024-03-01.
    const long long epochDay = static_cast<long long>(whole) + daysFromCivil(1899, 12, 30);
    if (epochDay < daysFromCivil(1900, 1, 1) || epochDay > daysFromCivil(9999, 12, 31))
        return std::nullopt;
    // Break the local wall time into fields and let mktime apply the zone and daylight time.
    const long long wall = epochDay * 86400 + seconds;
    std::tm fields{};
    const std::time_t wallAsUtc = static_cast<std::time_t>(wall);
    gmtime_r(&wallAsUtc, &fields);
    // gmtime_r only splits the wall time into fields and sets tm_isdst to 0; -1 makes mktime work
    // out whether daylight time applied on that date.
    fields.tm_isdst = -1;
    const std::time_t t = std::mktime(&fields);
    if (t == static_cast<std::time_t>(-1) && wall != -1)
        return static_cast<std::time_t>(wall);
    return t;
}

std::string rfc5322Date(std::time_t t) {
    const std::tm tm = localTm(t);
    const long offset = tm.tm_gmtoff / 60;
    // The sign is taken off first so that division and remainder stay positive: -210 minutes
    // prints as "-0330".
    const long absolute = offset < 0 ? -offset : offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return buf;
}

std::string mboxDate(std::time_t t) {
    const std::tm tm = localTm(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d", kDays[tm.tm_wday],
                  kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  tm.tm_year + 1900);
    return buf;
}

}  // namespace exporting
