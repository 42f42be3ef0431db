/*
 * Converts between date text, calendar fields and the day count that Jet uses. parseTimestamp
 * reads the text strictly from left to right, with digits and expect advancing a shared position,
 * and returns nothing at the first mismatch. toDateTime then turns the fields into days and a
 * fraction, without checking their ranges itself.
 */
#include "store/odbc/timestamps.h"

#include <cmath>
#include <cstdint>

#include "store/ascii.h"

namespace store::odbc {

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so that a leap day falls at its end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down to their
    // 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days. For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe
    // 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kJetEpochFromUnix = -25569;  // 1899-12-30

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, as it indexes the table; parseTimestamp tests the month first.
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `width` digits at text[pos].
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t width) {
    if (pos + width > text.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t k = 0; k < width; ++k) {
        const char c = text[pos + k];
        if (!ascii::isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    // The position moves only on success, so a failed read consumes nothing.
    pos += width;
    return v;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

DateTime toDateTime(const Timestamp& t) {
    const auto day =
        daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) -
        kJetEpochFromUnix;
    const double fraction =
        (t.hour * 3600.0 + t.minute * 60.0 + t.second + t.nanosecond / 1e9) / 86400.0;
    const auto whole = static_cast<double>(day);
    // 1899-12-28 18:00 is day -2 with fraction 0.75 and gives -2.75; 1900-01-01 12:00 is day 2 and
    // gives 2.5.
    return DateTime{day < 0 ? whole - fraction : whole + fraction};
}

std::optional<Timestamp> parseTimestamp(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    Timestamp t;
    std::size_t pos = 0;
    const auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, '-'))
        return std::nullopt;
    const auto mo = digits(text, pos, 2);
    if (!mo || !expect(text, pos, '-'))
        return std::nullopt;
    const auto d = digits(text, pos, 2);
    if (!d)
        return std::nullopt;
    t.year = *y, t.month = *mo, t.day = *d;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month))
        return std::nullopt;
    if (pos == text.size())
        return t;
    // expect leaves the position alone when it fails, so the second separator is tried at the same
    // place.
    if (!expect(text, pos, ' ') && !expect(text, pos, 'T'))
        return std::nullopt;
    const auto h = digits(text, pos, 2);
    if (!h || !expect(text, pos, ':'))
        return std::nullopt;
    const auto mi = digits(text, pos, 2);
    if (!mi)
        return std::nullopt;
    t.hour = *h, t.minute = *mi;
    if (expect(text, pos, ':')) {
        const auto s = digits(text, pos, 2);
        if (!s)
            return std::nullopt;
        t.second = *s;
        if (expect(text, pos, '.')) {
            // The first decimal is worth 100000000 ns, so ".25" gives 250000000. After nine digits
            // the scale is 0 and further digits are accepted without effect.
            long scale = 100000000;
            const std::size_t start = pos;
            while (pos < text.size() && ascii::isDigit(text[pos])) {
                t.nanosecond += (text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start)
                return std::nullopt;
        }
    }
    // Text left over after the time makes the whole value invalid, as do 24:00 and a second of 60.
    if (pos != text.size() || t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

}  // namespace store::odbc
