/*
 * Turns a Value into display text and into numbers. valueToText() and the two valueTo… number
 * functions test the stored type in turn and pass doubles, dates and texts to the helpers, where
 * rounding, ranges and errors are settled. Null becomes an empty text or 0, while a text that is
 * no number throws EDatabaseError. escapeTabularText() stands apart and makes a text fit one cell
 * of tab-separated output.
 */
#include "store/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/errors.h"

namespace store {

namespace {

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    // Takes days since 1970-01-01 and yields year, month and day. The shift makes day 0 the 1st of
    // March of year 0, so a leap day falls at the end of its year. For z = 0 the steps give era 4,
    // year of era 369, day of year 306 and month index 10, which is 1970-01-01.
    z += 719468;
    // Division truncates toward zero, so negative days are first lowered by 146096 to get the era
    // below. That keeps doe within 0 to 146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Indexes 10 and 11 are January and February, which belong to
    // the next calendar year, hence the increment of y below.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

// Jet day 0 is 1899-12-30, which is 25569 days before 1970-01-01.
constexpr long long kJetEpochOffset = 25569;
// 0100-01-01 and 9999-12-31 as Jet days: the range Access itself accepts.
constexpr double kFirstJetDay = -657434;
constexpr double kLastJetDay = 2958465;

}  // namespace

// Writes up to 15 significant digits, plain for exponents from -4 to 14 and with an E otherwise.
// The number is rounded once by snprintf; the rest only rearranges its digits, so 0.1 + 0.2 prints
// as 0.3.
std::string formatGeneral(double value, char decimalSeparator) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Also catches negative zero, which would otherwise print with a sign.
    if (value == 0)
        return "0";

    // "%.14e" rounds to 15 significant digits: d.dddddddddddddde[+-]XX.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string s(buf);
    std::string out;
    std::size_t pos = 0;
    if (s[0] == '-') {
        out += '-';
        pos = 1;
    }
    const std::size_t ePos = s.find('e');
    std::string digits;
    for (std::size_t i = pos; i < ePos; ++i)
        if (s[i] != '.')
            digits += s[i];
    // Drops the padding zeros but keeps at least one digit: 1234.5 leaves "12345" with exponent 3.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = std::atoi(s.c_str() + ePos + 1);

    if (exponent >= -4 && exponent < 15) {
        if (exponent >= 0) {
            const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
            // With 1200 the digits are "12" and four integer places are needed, so two zeros are
            // added. With 1234.5 the separator goes in after the fourth digit.
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits);
                out += decimalSeparator;
                out += digits.substr(intDigits);
            }
        } else {
            out += '0';
            out += decimalSeparator;
            // 0.00012 has exponent -4, so three zeros stand between the separator and "12".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        // 1e15 is the first power of ten to come here and prints as "1E15", with neither a plus
        // sign nor padding in the exponent.
        out += digits[0];
        if (digits.size() > 1) {
            out += decimalSeparator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

std::string formatDateTime(DateTime value) {
    const double days = value.days;
    // Values more than a day outside the range, and NaN or infinity, print as plain numbers. This
    // must come before the casts to integer below, which are undefined for such values.
    if (!std::isfinite(days) || days < kFirstJetDay - 1 || days > kLastJetDay + 1)
        return formatGeneral(days);
    // The whole part is the date, the fraction's magnitude the time of day, also before 1899.
    double whole = std::trunc(days);
    // The fraction counts forward from midnight even when the number is negative: -1.25 is day -1
    // plus a quarter day, 1899-12-29 06:00:00.
    long long seconds = std::llround(std::fabs(days - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += days < 0 ? -1 : 1;
    }
    long long y;
    unsigned m, d;
    civilFromDays(static_cast<long long>(whole) - kJetEpochOffset, y, m, d);
    // The digit writer below has room for exactly four year digits. Day 2958466, still let through
    // above, is 10000-01-01 and needs five.
    if (y < 0 || y > 9999) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", y, m, d,
                      seconds / 3600, seconds / 60 % 60, seconds % 60);
        return buf;
    }
    // The usual case written digit by digit: a list prints one date per message.
    std::string out(19, '0');
    // Fills a field of fixed width from its right end, so short numbers get leading zeros; a
    // number too wide would lose its front digits.
    const auto put = [&out](std::size_t at, long long v, int digits) {
        for (int i = digits - 1; i >= 0; --i, v /= 10)
            out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
    };
    put(0, y, 4);
    out[4] = '-';
    put(5, m, 2);
    out[7] = '-';
    put(8, d, 2);
    out[10] = ' ';
    put(11, seconds / 3600, 2);
    out[13] = ':';
    put(14, seconds / 60 % 60, 2);
    out[16] = ':';
    put(17, seconds % 60, 2);
    return out;
}

// A null and an empty text both give an empty result, so callers that must tell them apart have to
// ask isNull() first.
std::string valueToText(const Value& value) {
    if (value.isNull())
        return {};
    if (value.isBool())
        return value.toBool() ? "True" : "False";
    if (value.isInteger())
        return std::to_string(value.toInteger());
    if (value.isDouble())
        return formatGeneral(value.toDouble());
    if (value.isDateTime())
        return formatDateTime(value.toDateTime());
    return value.toText();
}

std::string escapeTabularText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            // Doubling the backslash keeps a literal backslash followed by t distinct from an
            // escaped tab.
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                // A CR LF pair counts as one line break. A lone CR or LF gives the same \n, so the
                // original kind of break cannot be recovered.
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                out += "\\n";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

std::string_view trimmed(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// A text read as a floating-point number: optional sign, digits with an optional '.', an
// optional exponent; spaces around it allowed; empty reads as 0.
double textToDouble(const std::string& text) {
    std::string_view s = trimmed(text);
    if (s.empty())
        return 0;
    // from_chars would also accept words such as "inf" and "nan"; limiting the characters first
    // turns them into errors.
    bool valid = s.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
    double result = 0;
    if (valid) {
        std::string_view body = s;
        // from_chars takes a minus sign but no plus, so the plus is removed here.
        if (body.front() == '+')
            body.remove_prefix(1);
        auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), result);
        valid = ec == std::errc() && ptr == body.data() + body.size();
    }
    if (!valid)
        throw EDatabaseError("'" + text + "' is not a valid floating point value");
    return result;
}

std::int64_t textToInteger(const std::string& text) {
    std::string_view s = trimmed(text);
    if (s.empty())
        return 0;
    std::string_view body = s;
    if (body.front() == '+')
        body.remove_prefix(1);
    std::int64_t result = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), result);
    // Digits must reach the end of the text: "12.5" stops at the dot and throws rather than giving
    // 12. A number too large for 64 bits throws as well.
    if (ec != std::errc() || ptr != body.data() + body.size())
        throw EDatabaseError("'" + text + "' is not a valid integer value");
    return result;
}

std::int64_t doubleToInteger(double d) {
    // Rounds half to even, as the engine's own conversion does.
    const double r = std::nearbyint(d);
    // Written as a negated test so that NaN, which fails both comparisons, throws too. The upper
    // bound is excluded because 2^63 does not fit, while -2^63 does.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
        throw EDatabaseError("'" + formatGeneral(d) + "' is out of the range of an integer value");
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::int64_t valueToInteger(const Value& v) {
    if (v.isNull())
        return 0;
    if (v.isInteger())
        return v.toInteger();
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isDouble())
        return doubleToInteger(v.toDouble());
    // Dates drop the time of day instead of rounding: 2.75 gives day 2, whereas the same number
    // held as a double gives 3.
    if (v.isDateTime())
        return doubleToInteger(std::trunc(v.toDateTime().days));
    return textToInteger(v.toText());
}

double valueToDouble(const Value& v) {
    if (v.isNull())
        return 0;
    if (v.isInteger())
        return static_cast<double>(v.toInteger());
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isDouble())
        return v.toDouble();
    if (v.isDateTime())
        return v.toDateTime().days;
    return textToDouble(v.toText());
}

}  // namespace store
