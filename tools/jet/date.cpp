// Calendar dates as Jet stores them: a double counting days since 1899-12-30.
#include <charconv>
#include <cmath>

#include "jet/jet_writer.h"

namespace jet {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The fraction gives the days in the months since March. For 1 April, m counts as 1, (153 + 2)
    // / 5 is 31, and doy is 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `width` decimal digits at text[pos].
bool digits(std::string_view text, std::size_t pos, std::size_t width, int& out) {
    if (pos + width > text.size())
        return false;
    // from_chars alone would accept a minus sign, so "-123" would pass as a year.
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const char* first = text.data() + pos;
    return std::from_chars(first, first + width, out).ec == std::errc{};
}

}  // namespace

Date makeDate(int y, int mo, int d, int h, int mi, int s) {
    const long long day = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) -
                          daysFromCivil(1899, 12, 30);
    const double time = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    const double whole = static_cast<double>(day);
    // For 1899-12-29 06:00, day is -1 and time 0.25, which gives -1.25 and not -0.75.
    return Date{day >= 0 ? whole + time : whole - time};
}

std::optional<Date> parseDate(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d)) {
        return std::nullopt;
    }
    if (text.size() != 10) {
        if (text.size() != 19 || text[10] != ' ' || !digits(text, 11, 2, h) || text[13] != ':' ||
            !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
            return std::nullopt;
        }
    }
    // The month is checked before daysInMonth uses it as an array index. Fields cannot be
    // negative, since digits() accepts no sign.
    if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 ||
        s > 59) {
        return std::nullopt;
    }
    return makeDate(y, mo, d, h, mi, s);
}

}  // namespace jet
