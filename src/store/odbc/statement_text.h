#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace store::odbc {

// A statement whose named parameters (":name") have been replaced by ODBC markers ("?").
struct MarkedStatement {
    std::string sql;                       // the statement with a "?" for each parameter
    std::vector<std::string> markerNames;  // the lower-cased name behind each "?", in order
    std::vector<std::string> names;        // each name once, in order of first use
};

// Replaces every named parameter (as store::namedParameters finds them) by "?".
MarkedStatement markParameters(std::string_view sql);

// Whether the statement is one SELECT: its first word (after blanks, comments and opening
// parentheses) is SELECT, and no ";" outside quotes is followed by a further statement.
bool isSingleSelect(std::string_view sql);

}  // namespace store::odbc
