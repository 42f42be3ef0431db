// Query: preparation, parameters, field reads and conversions, locate, misuse.

#include <gtest/gtest.h>

#include <limits>

#include <optional>

#include "fake_driver.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/query.h"

using namespace store;
using namespace store::testing;

namespace {

// Runs Query against a FakeStore whose results are keyed by the exact statement text. Tests put a
// ResultSet under the text Query should produce, bind parameters, open, and then read or locate.
// Where rows are read, the FakeDriverScope exists before the Database connects. The store also
// counts prepares and executes and keeps the parameters of each run, so tests can check what
// reached the engine and not just what Query reports. Errors come in two kinds: misuse and
// conversion errors must be a plain EDatabaseError, while failures of the store must be
// EDBEngineError.
const std::string kSql = "select Id from T\nwhere Id=:folderno";

// Declaration order matters here: members are built from top to bottom, so store_ exists before
// scope_ takes it and db_ before q_ refers to it. They are destroyed in reverse, so the query goes
// before its database.
class QueryTest : public ::testing::Test {
  protected:
    QueryTest() : scope_(store_) {
        // The key must equal the two lines added below once Query has joined them, or the store
        // holds no rows for the statement.
        store_->results[kSql] = idRows(2);
        db_.setConnected(true);
        q_.addSql("select Id from T");
        q_.addSql("where Id=:folderno");
    }

    // Held by the fixture as well as by the scope, so a test can change results, inject failures
    // and read the counters after the database has connected.
    std::shared_ptr<FakeStore> store_ = std::make_shared<FakeStore>();
    FakeDriverScope scope_;
    Database db_;
    Query q_{db_};
};

TEST_F(QueryTest, StatementLinesAreJoinedByLineBreaks) {
    EXPECT_EQ(q_.sql(), kSql);
    // The colon is not part of the parameter's name.
    EXPECT_EQ(q_.paramNames(), std::vector<std::string>{"folderno"});
}

// open() prepares by itself when nobody called prepare(), and close() then undoes that. The second
// open therefore prepares again, which makes two prepares.
TEST_F(QueryTest, OpenWithoutPrepareDropsThePreparationOnClose) {
    q_.setParamInteger("folderno", 1);
    q_.open();
    EXPECT_TRUE(q_.prepared());
    q_.close();
    EXPECT_FALSE(q_.prepared());
    // No value is bound again: the 1 set before the first open outlives both the close and the
    // lost preparation.
    q_.open();
    EXPECT_EQ(store_->prepares, 2);
}

// An explicit prepare() belongs to the caller and survives close(). The second prepare() call does
// nothing, so two calls and two runs still cost one prepare at the store.
TEST_F(QueryTest, PrepareKeepsThePreparationAcrossClose) {
    // Names match without regard to case, and a leading colon is accepted further down. The store
    // sees the lower-case name in either case.
    q_.setParamInteger("FolderNo", 7);
    q_.prepare();
    q_.prepare();
    q_.open();
    q_.close();
    EXPECT_TRUE(q_.prepared());
    q_.setParamInteger(":folderno", 8);
    q_.open();
    EXPECT_EQ(store_->prepares, 1);
    // An ASSERT, because the next lines index into the vector and must not run if it is shorter.
    ASSERT_EQ(store_->executedParams.size(), 2u);
    EXPECT_EQ(store_->executedParams[0].at("folderno"), 7);
    EXPECT_EQ(store_->executedParams[1].at("folderno"), 8);
}

// The EDBEngineError handler stands first so that an engine error fails the test instead of
// passing as the EDatabaseError it looks for.
TEST_F(QueryTest, PrepareWhileOpenIsAMisuse) {
    q_.setParamInteger("folderno", 1);
    q_.open();
    try {
        q_.prepare();
        FAIL() << "prepare on an open query must throw";
    } catch (const EDBEngineError&) {
        FAIL() << "a misuse is not the engine's error";
    } catch (const EDatabaseError&) {
    }
    // The refused call must leave the open result as it was.
    EXPECT_TRUE(q_.active());
}

TEST_F(QueryTest, ChangingTheStatementClosesAndUnprepares) {
    q_.setParamInteger("folderno", 1);
    q_.prepare();
    q_.open();
    // Clearing the text while rows are open closes the query and drops even a preparation made by
    // prepare(), since both belong to the old statement.
    q_.clearSql();
    EXPECT_FALSE(q_.active());
    EXPECT_FALSE(q_.prepared());
    // The bound value stays for a statement that names the parameter again.
    q_.setSql({"select Id from T", "where Id=:folderno"});
    q_.open();
    EXPECT_EQ(store_->executedParams.back().at("folderno"), 1);
}

// Goes through a failed run first and a failed preparation second, because the two leave a
// different prepared() state behind.
TEST_F(QueryTest, EngineFailuresLeaveTheQueryClosed) {
    q_.setParamInteger("folderno", 1);
    store_->failExecute.insert(kSql);
    q_.prepare();
    EXPECT_THROW(q_.open(), EDBEngineError);
    EXPECT_FALSE(q_.active());
    EXPECT_TRUE(q_.prepared());  // prepare() made it; a failed run does not drop it

    // The run failure is lifted so that only the preparation can fail from here on.
    store_->failExecute.clear();
    store_->failPrepare.insert(kSql);
    // Needed because the preparation outlived the failed run, and prepare() on a prepared query
    // would not reach the store.
    q_.unprepare();
    EXPECT_THROW(q_.prepare(), EDBEngineError);
    // With nothing prepared, open() prepares on its own and meets the same failure.
    EXPECT_THROW(q_.open(), EDBEngineError);
    EXPECT_FALSE(q_.active());
    EXPECT_FALSE(q_.prepared());
}

TEST_F(QueryTest, UnknownOrUnboundParametersAreMisuses) {
    try {
        // The misspelt name is refused when it is bound, and the message quotes it so the typo can
        // be found.
        q_.setParamInteger("foldrno", 1);
        FAIL() << "binding an unknown name must throw";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("foldrno"), std::string::npos) << e.what();
    }
    try {
        // folderno has no value yet, as the only binding so far was refused.
        q_.open();
        FAIL() << "opening with an unbound parameter must throw";
    } catch (const EDBEngineError&) {
        FAIL() << "an unbound parameter is not the engine's error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("folderno"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(q_.active());
    // The missing value is noticed before the statement is run.
    EXPECT_EQ(store_->executes, 0);
}

TEST(QueryParams, ColonsInsideLiteralsAreNoParameters) {
    Database db;
    Query q(db);
    // Colons in the quoted text, the #...# time, the bracketed name and the double colon before f
    // are all passed over. That leaves :real and :Real, which fold into the one name real.
    q.addSql("select * from T where A=':x' and B=#12:30:00# and [C:d]=:real and E=::f and G=:Real");
    EXPECT_EQ(q.paramNames(), std::vector<std::string>{"real"});
}

// A quote inside a comment opens no text: the parameter on the next line still counts.
TEST(QueryParams, ACommentDoesNotHideTheParametersAfterIt) {
    Database db;
    Query q(db);
    q.addSql("select x from t -- don't");
    // The line break put between the added lines ends the -- comment. Joined by a space, :n would
    // be part of the comment and be lost.
    q.addSql("where a = :n");
    EXPECT_EQ(q.paramNames(), std::vector<std::string>{"n"});
    EXPECT_NO_THROW(q.setParamInteger("n", 1));
}

// Needs no fake driver, since open() must refuse before any engine is involved.
TEST(QueryUse, OpeningOnAnUnconnectedDatabaseIsAMisuse) {
    Database db;
    Query q(db);
    q.addSql("select 1");
    EXPECT_THROW(q.open(), EDatabaseError);
    EXPECT_FALSE(q.active());
    // Moving through a query that is not open is a misuse too, not a silent no-op.
    EXPECT_THROW(q.next(), EDatabaseError);
}

// Field reads of one value as integer, double and text; nullopt where the read must throw.
struct FieldCase {
    const char* name;
    Value value;
    std::optional<std::int64_t> asInteger;
    std::optional<double> asDouble;
    std::string asText;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldReadTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldReadTest, ConvertsLikeTheEngine) {
    const auto& c = GetParam();
    auto store = std::make_shared<FakeStore>();
    // The column is declared Unknown in every case, so the type of the value itself has to steer
    // the conversion.
    store->results["select V from T"] = ResultSet{{{"V", FieldType::Unknown}}, {{c.value}}};
    FakeDriverScope scope(store);
    Database db;
    db.setConnected(true);
    Query q(db);
    q.addSql("select V from T");
    q.open();
    // Tests whether an expectation is present, not whether it is nonzero: an expected 0 is still
    // compared. The lower-case name also checks that field lookup ignores case.
    if (c.asInteger)
        EXPECT_EQ(q.fieldAsInteger("v"), *c.asInteger);
    else
        EXPECT_THROW(q.fieldAsInteger("v"), EDatabaseError);
    if (c.asDouble)
        EXPECT_DOUBLE_EQ(q.fieldAsDouble("V"), *c.asDouble);
    else
        EXPECT_THROW(q.fieldAsDouble("V"), EDatabaseError);
    EXPECT_EQ(q.fieldAsText("V"), c.asText);
}

// Doubles round to the nearest integer with ties to even, so 4.9 gives 5, 2.5 gives 2 and the date
// 45000.5 gives 45000. Text is stricter: "12" reads as an integer, but " 4.9 " and "1e3" read only
// as doubles, and "inf" as neither. Null and empty text read as zero. Text values come back
// unchanged, spaces included, while the number 1e20 is written as 1E20.
INSTANTIATE_TEST_SUITE_P(
    Values, FieldReadTest,
    ::testing::Values(
        FieldCase{"null", Value(), 0, 0.0, ""}, FieldCase{"integer", Value(42), 42, 42.0, "42"},
        FieldCase{"negative_integer", Value(-7), -7, -7.0, "-7"},
        FieldCase{"double", Value(4.9), 5, 4.9, "4.9"},
        FieldCase{"double_half_rounds_to_even", Value(2.5), 2, 2.5, "2.5"},
        FieldCase{"double_too_large_for_integer", Value(1e20), std::nullopt, 1e20, "1E20"},
        FieldCase{"yes", Value(true), 1, 1.0, "True"},
        FieldCase{"no", Value(false), 0, 0.0, "False"},
        FieldCase{"date_and_time", Value(DateTime{45000.5}), 45000, 45000.5, "2023-03-15 12:00:00"},
        FieldCase{"digits_text", Value("12"), 12, 12.0, "12"},
        FieldCase{"decimal_text", Value(" 4.9 "), std::nullopt, 4.9, " 4.9 "},
        FieldCase{"exponent_text", Value("1e3"), std::nullopt, 1000.0, "1e3"},
        FieldCase{"letters_text", Value("4.9a"), std::nullopt, std::nullopt, "4.9a"},
        FieldCase{"inf_text", Value("inf"), std::nullopt, std::nullopt, "inf"},
        FieldCase{"empty_text", Value(""), 0, 0.0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A Double of 2^63 is just past the largest integer: the range error, not a conversion whose
// result is undefined; -2^63 is the smallest integer itself.
TEST(FieldRead, DoublesAtTheEdgesOfTheIntegerRange) {
    auto store = std::make_shared<FakeStore>();
    // Both values are powers of two, apart from sign, so a double holds them exactly and the test
    // sits right on the limit.
    store->results["select V from T"] =
        ResultSet{{{"V", FieldType::Double}},
                  {{Value(9223372036854775808.0)}, {Value(-9223372036854775808.0)}}};
    FakeDriverScope scope(store);
    Database db;
    db.setConnected(true);
    Query q(db);
    q.addSql("select V from T");
    q.open();
    try {
        q.fieldAsInteger("V");
        // Unlike FAIL(), this does not leave the test, so the second row is still checked.
        ADD_FAILURE() << "2^63 read as an integer";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("is out of the range of an integer value"),
                  std::string::npos)
            << e.what();
    }
    q.next();
    EXPECT_EQ(q.fieldAsInteger("V"), std::numeric_limits<std::int64_t>::min());
}

TEST(FieldRead, NotANumberNamesTheText) {
    auto store = std::make_shared<FakeStore>();
    store->results["select V from T"] = ResultSet{{{"V", FieldType::Text}}, {{Value("abc")}}};
    FakeDriverScope scope(store);
    Database db;
    db.setConnected(true);
    Query q(db);
    q.addSql("select V from T");
    q.open();
    try {
        q.fieldAsDouble("V");
        FAIL();
    } catch (const EDBEngineError&) {
        FAIL() << "a conversion error is not the engine's error";
    } catch (const EDatabaseError& e) {
        // The whole message is compared, because it has to quote the text that could not be
        // converted.
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

// An open query without rows reads any existing field as zero or empty text, yet a wrong field
// name still throws, so a typo does not hide behind an empty result.
TEST_F(QueryTest, NoCurrentRowReadsZeroAndMissingFieldsThrow) {
    // Replaces the fixture's two rows before open(), which is when the result is fetched.
    store_->results[kSql] = idRows(0);
    q_.setParamInteger("folderno", 1);
    q_.open();
    EXPECT_EQ(q_.fieldAsInteger("id"), 0);
    EXPECT_EQ(q_.fieldAsDouble("ID"), 0);
    EXPECT_EQ(q_.fieldAsText("Id"), "");
    EXPECT_EQ(q_.recordCount(), 0);
    try {
        q_.fieldAsInteger("Nope");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'Nope' not found");
    }
}

// Locate over mixed columns: numbers compare by value across types, texts exactly.
struct LocateCase {
    const char* name;
    const char* field;
    Value value;
    std::int64_t row;  // -1: not found
};

void PrintTo(const LocateCase& c, std::ostream* os) {
    *os << c.name;
}

class LocateTest : public ::testing::TestWithParam<LocateCase> {};

// A hit must be the first match from the top of the set, and a miss must leave the position alone.
TEST_P(LocateTest, FindsTheFirstEqualRow) {
    const auto& c = GetParam();
    auto store = std::make_shared<FakeStore>();
    ResultSet r;
    r.columns = {{"Id", FieldType::Integer},
                 {"Name", FieldType::Text},
                 {"Score", FieldType::Double},
                 {"Flag", FieldType::Boolean}};
    // Rows 1 and 3 agree in Id, Score and Flag, so only the search order tells them apart. Their
    // names, "B" and "b", differ in case, and row 2 holds the null Score.
    r.rows = {{Value(1), Value("a"), Value(1.5), Value(true)},
              {Value(2), Value("B"), Value(2.0), Value(false)},
              {Value(3), Value("b"), Value(), Value(true)},
              {Value(2), Value("b"), Value(2.0), Value(false)}};
    store->results["select * from T"] = r;
    FakeDriverScope scope(store);
    Database db;
    db.setConnected(true);
    Query q(db);
    q.addSql("select * from T");
    q.open();
    // Steps off row 0 so that a match there shows the search does not start at the current row,
    // and so that a miss has a position to preserve.
    q.next();
    const std::int64_t before = q.recNo();
    EXPECT_EQ(q.locate(c.field, c.value), c.row >= 0);
    EXPECT_EQ(q.recNo(), c.row >= 0 ? c.row : before);
}

// Rows count from 0. Yes equals 1 and no equals 0, so true finds Id 1 at row 0, and 0 finds the
// first false Flag at row 1. A null value finds the null Score at row 2. Text and numbers are
// never equal in these cases, even for "1" against 1.
INSTANTIATE_TEST_SUITE_P(Values, LocateTest,
                         ::testing::Values(LocateCase{"integer_by_double", "ID", Value(2.0), 1},
                                           LocateCase{"integer_by_yes", "id", Value(true), 0},
                                           LocateCase{"first_of_equal_rows", "Id", Value(2), 1},
                                           LocateCase{"text_respects_case", "name", Value("b"), 2},
                                           LocateCase{"text_must_match_whole", "Name", Value("a "),
                                                      -1},
                                           LocateCase{"text_is_no_number", "Name", Value(1), -1},
                                           LocateCase{"number_is_no_text", "Id", Value("1"), -1},
                                           LocateCase{"double_by_integer", "Score", Value(2), 1},
                                           LocateCase{"null", "Score", Value(), 2},
                                           LocateCase{"no_by_zero", "Flag", Value(0), 1},
                                           LocateCase{"missing_value", "Id", Value(9), -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A value that is not there gives false, but a field that is not there throws.
TEST_F(QueryTest, LocateOnAnUnknownFieldIsAMisuse) {
    q_.setParamInteger("folderno", 1);
    q_.open();
    EXPECT_THROW(q_.locate("Nope", Value(1)), EDatabaseError);
}

}  // namespace
