#pragma once

// The statements the file driver runs, read into their parts. Independent of libmdb.
//
//   SELECT col[,col...] | * FROM table
//     [WHERE col = literal|:name [AND col = literal|:name]...]
//     [ORDER BY col [ASC|DESC]]
//
// Keywords in any case; identifiers plain or in [brackets]; literals are integers and decimals
// (with sign), 'strings' ('' for a quote) and True/False. Every other form is refused with an
// EDBEngineError that says what was expected.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/value.h"

namespace store::mdb {

// The right side of a condition: a literal value, or a named parameter (lower-cased, no colon).
struct Operand {
    Value literal;
    std::string parameter;
    bool isParameter() const { return !parameter.empty(); }
};

struct Condition {
    std::string column;
    Operand operand;
};

struct OrderBy {
    std::string column;
    bool descending = false;
};

struct Statement {
    bool allColumns = false;           // SELECT *
    std::vector<std::string> columns;  // in statement order, when not allColumns
    std::string table;
    std::vector<Condition> where;  // joined by AND
    std::optional<OrderBy> orderBy;

    // The distinct parameter names in order of first appearance.
    std::vector<std::string> parameterNames() const;
};

// Reads a statement. Throws EDBEngineError naming what is not supported.
Statement parseStatement(std::string_view sql);

}  // namespace store::mdb
