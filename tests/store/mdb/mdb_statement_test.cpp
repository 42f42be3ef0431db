// The file driver's statement reader: what it accepts, how it reads it, what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/errors.h"
#include "store/mdb/statement.h"
#include "store/schema.h"

namespace {

using store::Value;
using store::mdb::parseStatement;
using store::mdb::Statement;

// Puts CR LF between the lines and none after the last: "a", "b" gives "a\r\nb", and n = 0 gives
// an empty string.
std::string joined(const std::string_view* lines, std::size_t n) {
    std::string sql;
    for (std::size_t i = 0; i < n; ++i)
        sql += (i ? "\r\n" : "") + std::string(lines[i]);
    return sql;
}
// Takes the line count from the array's type, so a line added to a statement in the schema is
// joined without a count to change here. It accepts real arrays only; a pointer has to come with
// its count to the overload above.
template <std::size_t N>
std::string joined(const std::string_view (&lines)[N]) {
    return joined(lines, N);
}

// A statement in a short written form, for comparing readings:
// "cols|table|col=lit;col=:p|order[ DESC]".
std::string describe(const Statement& st) {
    // The bars are written even when a part is empty, so a missing WHERE or ORDER BY shows:
    // "SELECT * FROM t" gives "*|t||".
    std::string s;
    if (st.allColumns)
        s = "*";
    for (std::size_t i = 0; i < st.columns.size(); ++i)
        s += (i ? "," : "") + st.columns[i];
    s += "|" + st.table + "|";
    for (std::size_t i = 0; i < st.where.size(); ++i) {
        const auto& c = st.where[i];
        s += (i ? ";" : "") + c.column + "=";
        // The literal is looked at only when the operand is not a parameter. Each kind of literal
        // gets its own mark, so a right value of the wrong type still fails the comparison: 0
        // reads as i0, false as false, '0' as '0'. Text is written as its value, without doubling
        // quotes again, so 'it''s' shows as 'it's'. Doubles go through std::to_string with six
        // decimals, so -1.5 shows as d-1.500000.
        if (c.operand.isParameter())
            s += ":" + c.operand.parameter;
        else if (c.operand.literal.isText())
            s += "'" + c.operand.literal.toText() + "'";
        else if (c.operand.literal.isBool())
            s += c.operand.literal.toBool() ? "true" : "false";
        else if (c.operand.literal.isInteger())
            s += "i" + std::to_string(c.operand.literal.toInteger());
        else
            s += "d" + std::to_string(c.operand.literal.toDouble());
    }
    s += "|";
    // Ascending order leaves no mark, so "ORDER BY a ASC" and "ORDER BY a" both end in "|a".
    if (st.orderBy)
        s += st.orderBy->column + (st.orderBy->descending ? " DESC" : "");
    return s;
}

struct Accepted {
    std::string sql;
    // What describe() must give, for the direct reading and for the one through the shape.
    std::string reading;
};

class AcceptedStatement : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedStatement, ReadsAsExpected) {
    EXPECT_EQ(describe(parseStatement(GetParam().sql)), GetParam().reading);
    // Read again through its shape, with its own literals put back.
    const auto shape = store::mdb::statementShape(GetParam().sql);
    const store::mdb::ShapedStatement shaped(GetParam().sql, shape);
    // Holds for each accepted statement, also for one without an integer to lift out, such as
    // "a=''"; there the literal belongs to the shape and with() has to bring it back by itself.
    EXPECT_TRUE(shaped.reusable());
    EXPECT_EQ(describe(shaped.with(shape.literals)), GetParam().reading);
}

// Column and table names keep their case while parameter names are lowered, so :FolderNo reads as
// :folderno. Brackets allow spaces and keywords in a name, as in [from]. 99999999999 is past 32
// bits and stays an integer; twenty nines are past 64 bits and become a double, whose nearest
// value is 1e20, hence the 1 followed by zeros.
INSTANTIATE_TEST_SUITE_P(
    Statements, AcceptedStatement,
    ::testing::Values(
        // The program's own statements, joined by line breaks as the engine receives them.
        Accepted{joined(store::schema::kFolderSql),
                 "FolderNo,FolderName|FolderTBL|CabinetNo=i294|FolderName"},
        Accepted{joined(store::schema::kMailSql),
                 "DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead|DataTBL|"
                 "FolderNo=:folderno|DataTime DESC"},
        Accepted{joined(store::schema::kUnreadSql),
                 "DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead|DataTBL|"
                 "FolderNo=:folderno;IsRead=i0|DataTime DESC"},
        Accepted{std::string(store::schema::kInitialTextSql), "TextData|EmRcvTextTBL||"},
        Accepted{std::string(store::schema::kVersionSql), "Version|DBInfoTBL||"},
        Accepted{"select TextData from EmSMailTBL where DataNo=12",
                 "TextData|EmSMailTBL|DataNo=i12|"},
        // Case, white space, brackets, literals.
        Accepted{"sElEcT * fRoM t", "*|t||"},
        Accepted{"  SELECT\ta ,b\n,c FROM\r\nt  \n", "a,b,c|t||"},
        Accepted{"SELECT [Order ID],[from] FROM [Order Details] WHERE [Unit Price]=-1.5",
                 "Order ID,from|Order Details|Unit Price=d-1.500000|"},
        Accepted{"SELECT a FROM t WHERE a='it''s' AND b=+7 AND c=True AND d=false AND e=.5",
                 "a|t|a='it's';b=i7;c=true;d=false;e=d0.500000|"},
        Accepted{"SELECT a FROM t WHERE a=''", "a|t|a=''|"},
        Accepted{"SELECT a FROM t WHERE a=:FolderNo AND b=:x_1 ORDER BY a ASC;",
                 "a|t|a=:folderno;b=:x_1|a"},
        Accepted{"SELECT 名前 FROM 受信箱 WHERE 番号=99999999999",
                 "名前|受信箱|番号=i99999999999|"},
        Accepted{"SELECT a FROM t WHERE a=99999999999999999999",
                 "a|t|a=d100000000000000000000.000000|"}));

// The statement, and a fragment its error message must contain.
class RejectedStatement : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(RejectedStatement, SaysWhatIsNotSupported) {
    const auto [sql, expected] = GetParam();
    try {
        parseStatement(sql);
        // FAIL() records the failure and returns from the test; it does not throw, so the catch
        // below sees only what the parser raised.
        FAIL() << "accepted: " << sql;
    } catch (const store::EDBEngineError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("is not supported"), std::string::npos) << message;
        // Ties the refusal to its reason, so a statement refused for something else fails. The
        // message quotes the statement, so a fragment that also occurs in the statement's own text
        // would match without proving anything.
        EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
}

// The fragment names the place where reading stops, which is not always the unsupported word. In
// "SELECT TOP 5 a FROM t", TOP is taken as a column name and the 5 after it is where FROM was
// expected. A closing semicolon is accepted, but text after it is not, so the DROP TABLE case ends
// in "expected the end".
INSTANTIATE_TEST_SUITE_P(
    Statements, RejectedStatement,
    ::testing::Values(std::pair{"", "expected SELECT"},
                      std::pair{"UPDATE t SET a=1", "expected SELECT"},
                      std::pair{"SELECT a", "expected FROM"},
                      std::pair{"SELECT a b FROM t", "expected FROM"},
                      std::pair{"SELECT a, FROM t", "expected a column name after ','"},
                      std::pair{"SELECT FROM t", "expected a column name or *"},
                      std::pair{"SELECT a FROM", "expected a table name"},
                      std::pair{"SELECT a FROM t WHERE", "expected a column name in the WHERE"},
                      std::pair{"SELECT a FROM t WHERE a<1", "unexpected character"},
                      std::pair{"SELECT a FROM t WHERE a<>1", "unexpected character"},
                      std::pair{"SELECT a FROM t WHERE a=1 OR b=2", "expected the end"},
                      std::pair{"SELECT a FROM t WHERE a=b", "expected a number, a 'string'"},
                      std::pair{"SELECT a FROM t WHERE a='open", "expected ' to close"},
                      std::pair{"SELECT a FROM t WHERE a=1e5", "exponents"},
                      std::pair{"SELECT a FROM t WHERE a=-", "expected a number"},
                      std::pair{"SELECT a FROM t WHERE a=:", "expected a parameter name"},
                      std::pair{"SELECT a FROM t WHERE a=?", "unexpected character"},
                      std::pair{"SELECT a FROM t ORDER a", "expected BY"},
                      std::pair{"SELECT a FROM t ORDER BY a, b", "expected the end"},
                      std::pair{"SELECT a FROM [t", "expected ']'"},
                      std::pair{"SELECT [] FROM t", "inside the brackets"},
                      std::pair{"SELECT a FROM t, u", "expected the end"},
                      std::pair{"SELECT TOP 5 a FROM t", "expected FROM"},
                      std::pair{"SELECT a FROM t; DROP TABLE t", "expected the end"},
                      std::pair{"SELECT count(*) FROM t", "unexpected character"},
                      std::pair{"SELECT select FROM t", "expected a column name or *"}));

// Statements that differ in their integers after '=' alone share a shape: the one parsed first,
// given the other's integers, reads as the other. Integers anywhere else, and literals of
// other forms, are part of the shape.
struct ShapePair {
    const char* first;
    const char* second;
    // Whether the two keys must be equal; when false, the test compares nothing but the keys.
    bool same;
};

class StatementShapes : public ::testing::TestWithParam<ShapePair> {};

TEST_P(StatementShapes, SameShapeReadsAsTheOther) {
    const auto [first, second, same] = GetParam();
    const auto a = store::mdb::statementShape(first);
    const auto b = store::mdb::statementShape(second);
    // Fatal, because the literals of one statement mean something in the other only when the keys
    // agree.
    ASSERT_EQ(a.key == b.key, same) << first << " / " << second;
    if (same) {
        const store::mdb::ShapedStatement shaped(first, a);
        ASSERT_TRUE(shaped.reusable());
        // The second statement parsed directly is the yardstick: the shape made from DataNo=12,
        // given the literals of DataNo=345, must read DataNo=i345.
        EXPECT_EQ(describe(shaped.with(b.literals)), describe(parseStatement(second)));
    }
}

// A sign directly before the digits belongs to the integer, so -1 and 3 share a shape, but "- 1"
// with a space does not. Eighteen nines fit 64 bits and are lifted out; twenty digits read as a
// double and stay in the key. An "=1" inside a string or brackets is not a literal, and a doubled
// quote does not end the string. The digit in a1 is part of a name.
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementShapes,
    ::testing::Values(
        ShapePair{"select TextData from EmSMailTBL where DataNo=12",
                  "select TextData from EmSMailTBL where DataNo=345", true},
        ShapePair{"SELECT a FROM t WHERE a=1 AND b = 22 AND c=:p ORDER BY a",
                  "SELECT a FROM t WHERE a=333 AND b = 4 AND c=:p ORDER BY a", true},
        ShapePair{"SELECT a FROM t WHERE a=\t007", "SELECT a FROM t WHERE a=\t8", true},
        ShapePair{"SELECT a FROM t WHERE a=999999999999999999", "SELECT a FROM t WHERE a=0", true},
        ShapePair{"SELECT a FROM t WHERE a=1", "SELECT a FROM t WHERE a=1 AND b=2", false},
        ShapePair{"SELECT a FROM t WHERE a='x=1'", "SELECT a FROM t WHERE a='x=2'", false},
        ShapePair{"SELECT a FROM t WHERE a='it''s=1'", "SELECT a FROM t WHERE a='it''s=2'", false},
        ShapePair{"SELECT [x=1] FROM t", "SELECT [x=2] FROM t", false},
        ShapePair{"SELECT a1 FROM t WHERE a=1", "SELECT a2 FROM t WHERE a=1", false},
        ShapePair{"SELECT a FROM t WHERE a=1.5", "SELECT a FROM t WHERE a=2.5", false},
        ShapePair{"SELECT a FROM t WHERE a=-1 AND b=+2", "SELECT a FROM t WHERE a=3 AND b=-4",
                  true},
        ShapePair{"SELECT a FROM t WHERE a=- 1", "SELECT a FROM t WHERE a=- 2", false},
        ShapePair{"SELECT a FROM t WHERE a=99999999999999999999",
                  "SELECT a FROM t WHERE a=19999999999999999999", false}));

TEST(Statement, ParameterNamesAreLowerCasedAndListedOnce) {
    // Three uses give two names, in order of first use: :FolderNo and :folderno are one parameter,
    // so one value serves both.
    EXPECT_EQ(parseStatement("SELECT a FROM t WHERE a=:FolderNo AND b=:X AND c=:folderno")
                  .parameterNames(),
              (std::vector<std::string>{"folderno", "x"}));
    EXPECT_TRUE(parseStatement("SELECT a FROM t WHERE a=1").parameterNames().empty());
}

TEST(Statement, MessageQuotesTheStatementAndThePlace) {
    try {
        parseStatement("SELECT DataNo\nWHERE x=1");
        FAIL();
    } catch (const store::EDBEngineError& e) {
        // Compares the whole message. The line break in the statement is shown as a space, and
        // positions count from 1: "SELECT DataNo" takes 13 characters and the break is the 14th,
        // so WHERE starts at 15.
        EXPECT_STREQ(e.what(),
                     "The statement \"SELECT DataNo WHERE x=1\" is not supported: expected FROM "
                     "(found 'WHERE' at position 15).");
    }
}

}  // namespace
