#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Which text table holds a message's text, and the statement that reads it.
namespace browse {

// The text table that holds a message's text by its kind (DataType) and the store version, or
// nullopt when the kind has none (23, 24, anything outside 20..27). Kinds 22 and 26 move to
// EmSMailTBL from version 4.9 on; "below 4.9" is compared in double precision, so -1 (version
// unreadable) and 0 (none stored) are below and a stored 4.9 is not.
std::optional<std::string_view> textTableFor(std::int64_t dataType, double dbVersion);

// "select TextData from <table> where DataNo=<dataNo>", the number in decimal with a minus sign
// when negative.
std::string textStatement(std::string_view table, std::int64_t dataNo);

}  // namespace browse
