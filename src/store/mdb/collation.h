#pragma once

// How the file driver compares values in WHERE and orders them in ORDER BY, following what a
// Japanese Access store does for the statements the viewer runs.
#include <cstdint>
#include <string>
#include <vector>

#include "store/value.h"

namespace store::mdb {

// The sort key of a UTF-8 text: one unit per character. ASCII letters compare without regard to
// case (a-z count as A-Z); every other character by its code page 932 bytes (lead byte, then
// trail byte, so single-byte and double-byte characters interleave as in a byte-wise compare
// of the CP932 text); characters CP932 cannot hold come after all of them, by code point.
// Invalid UTF-8 bytes count as U+FFFD.
using SortKey = std::vector<std::uint32_t>;
SortKey textSortKey(const std::string& utf8);

// Three-way order of two values of one column: null first, then numbers by value (Yes/No as 0
// and -1, integers and doubles compared as numbers), dates by day number, texts by
// textSortKey. Returns <0, 0 or >0.
int compareValues(const Value& a, const Value& b);

// Whether a column value equals a condition's value: numbers by value across types (a Double
// 294 equals the integer 294; Yes is -1 and No is 0, as in Access), texts exactly, a date by
// its day number; null equals nothing.
bool valuesEqual(const Value& column, const Value& operand);

// Whether a condition value can be compared with a column of this kind at all (a text with a
// number is a type mismatch, as in Access).
bool comparable(FieldType column, const Value& operand);

}  // namespace store::mdb
