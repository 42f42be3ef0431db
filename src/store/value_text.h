#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/value.h"

namespace store {

// The general floating-point format: rounded to 15 significant digits, trailing zeros
// dropped; fixed notation from 0.0001 up to below 1E15, otherwise scientific ("1E20",
// "1.5E-5"). Non-finite values give "NAN", "INF" and "-INF".
std::string formatGeneral(double value, char decimalSeparator = '.');

// A Jet date and time as "YYYY-MM-DD HH:MM:SS", rounded to the second. Days beyond the
// years 100 to 9999 (or not finite) are written as the plain number of days instead.
std::string formatDateTime(DateTime value);

// A value's default text: an integer's digits, "True"/"False", a double in the general
// format, a date as formatDateTime, a text as it is, empty for null.
std::string valueToText(const Value& value);

// A value read as an integer: null is 0, Yes/No 1 or 0, a double rounded half to even, a date
// its whole days, a text its digits (sign and spaces around them allowed, empty reads as 0).
// EDatabaseError for a text that is no integer or a number outside the 64-bit range.
std::int64_t valueToInteger(const Value& value);

// A value read as a double: null is 0, Yes/No 1 or 0, a date its day count, a text a decimal
// number with an optional exponent (spaces around it allowed, empty reads as 0). EDatabaseError
// for a text that is no number.
double valueToDouble(const Value& value);

// Makes a text safe for one cell of tab-separated output: backslash becomes "\\", tab "\t",
// and each line break (CR LF, LF or CR) "\n".
std::string escapeTabularText(std::string_view text);

}  // namespace store
