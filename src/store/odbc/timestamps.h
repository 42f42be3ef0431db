#pragma once

#include <optional>
#include <string_view>

#include "store/value.h"

namespace store::odbc {

struct Timestamp {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    long nanosecond = 0;
};

// The Jet form of a date and time: whole days since 1899-12-30 and the time of day as the
// fraction. Before that day the fraction counts away from zero, as Jet stores it
// (1899-12-29 06:00 is -1.25).
DateTime toDateTime(const Timestamp& t);

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (also with "T" between date and time);
// nothing when the text is not such a date or names no real day.
std::optional<Timestamp> parseTimestamp(std::string_view text);

}  // namespace store::odbc
