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
#include <cstdint>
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

// A statement's shape: its text with each integer that follows '=' (outside strings and
// brackets, of up to 18 digits with or without a sign, not part of a decimal or a word) left out,
// and those integers in order. Two statements of one shape differ in those literals alone, so one
// of them parsed gives the other with its literals put in (ShapedStatement).
struct StatementShape {
    std::string key;
    std::vector<std::int64_t> literals;
};
StatementShape statementShape(std::string_view sql);
// The same into shape, whose buffers are reused (a lookup per text shown).
void statementShape(std::string_view sql, StatementShape& shape);

// A statement parsed once for its shape, given again with another statement's literals.
class ShapedStatement {
  public:
    // Parses sql (parseStatement's errors); shape is statementShape(sql).
    ShapedStatement(std::string_view sql, const StatementShape& shape);
    // Whether the shape's literals are the statement's integer conditions, in order: only then
    // can the statement be given for other literals (always, unless a literal is written in
    // a form the shape leaves in its key).
    bool reusable() const { return reusable_; }
    const Statement& statement() const { return statement_; }
    std::size_t literalCount() const { return literalConditions_.size(); }
    // The conditions (by their index in statement().where, ascending) that the shape's
    // literals fill, in the literals' order.
    const std::vector<std::size_t>& literalConditions() const { return literalConditions_; }
    // The statement of the same shape with these literals (statementShape's, of that text).
    Statement with(const std::vector<std::int64_t>& literals) const;

  private:
    Statement statement_;
    std::vector<std::size_t> literalConditions_;  // the conditions the shape's literals fill
    bool reusable_ = false;
};

}  // namespace store::mdb
