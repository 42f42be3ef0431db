// Filtering and ordering of rows by the file driver's executor, and its comparison rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "store/mdb/collation.h"
#include "store/mdb/executor.h"

namespace {

using store::DateTime;
using store::Value;
using store::mdb::compareValues;
using store::mdb::Plan;
using store::mdb::runPlan;
using store::mdb::valuesEqual;
using Rows = std::vector<std::vector<Value>>;

// Rows in memory; counts which cells were decoded.
class FakeRows : public store::mdb::RowCursor {
  public:
    // The rows are the cursor's own copy, so one set of rows can be run under several plans.
    explicit FakeRows(Rows rows) : rows_(std::move(rows)) {}
    // current_ starts one before the first row, so the first call lands on row 0, and an empty set
    // gives false at once (0 < 0). value() may be called only after this has returned true: before
    // that the index is -1, which turns into a huge unsigned one.
    bool next() override { return ++current_ < static_cast<long>(rows_.size()); }
    Value value(std::size_t column) override {
        // Counted per column over the whole pass, repeats included, so a cell fetched twice for
        // one row shows up as an extra read.
        ++reads[column];
        return rows_[static_cast<std::size_t>(current_)][column];
    }
    // Looking up a column that was never read gives 0, as operator[] adds a zero entry.
    std::map<std::size_t, int> reads;

  private:
    Rows rows_;
    long current_ = -1;
};

Rows runOn(const Plan& plan, Rows rows) {
    FakeRows cursor(std::move(rows));
    return runPlan(plan, cursor);
}

// Column 0 is a tag naming the row; plans output it only.
Plan orderBy(std::size_t column, bool descending) {
    Plan p;
    // The order column is left out of the output, so the executor has to fetch it for sorting
    // alone.
    p.output = {0};
    p.orderColumn = column;
    p.descending = descending;
    return p;
}

std::vector<std::string> tags(const Rows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r[0].toText());
    return out;
}

TEST(Ordering, TextsAsAJapaneseStoreListsThem) {
    // The half-width ｱ is the single byte B1, above 亜's lead byte 88, hence its place after the
    // kanji. "ab" comes before "ABC" as its prefix once case is set aside.
    const Rows rows = {{"kanji", "亜"}, {"half", "ｱ"},  {"hira", "あ"},    {"lowA", "a"},
                       {"upB", "B"},    {"upA", "A"},   {"wideA", "Ａ"},   {"astral", "𠮷"},
                       {"ab", "ab"},    {"abc", "ABC"}, {"null", Value()}, {"tilde", "~"}};
    // ASCII letters without regard to case (A and a tie, table order kept); then code page 932
    // byte order: ~ 7E, Ａ 8260, あ 82A0, 亜 889F, ｱ B1; 𠮷 has no CP932 form and goes last.
    EXPECT_EQ(tags(runOn(orderBy(1, false), rows)),
              (std::vector<std::string>{"null", "lowA", "upA", "ab", "abc", "upB", "tilde", "wideA",
                                        "hira", "kanji", "half", "astral"}));
    // Descending: nulls last, ties still in table order.
    EXPECT_EQ(tags(runOn(orderBy(1, true), rows)),
              (std::vector<std::string>{"astral", "half", "kanji", "hira", "wideA", "tilde", "upB",
                                        "abc", "ab", "lowA", "upA", "null"}));
}

TEST(Ordering, NumbersAcrossTypesAndDatesByDay) {
    // Yes counts as -1 and No as 0, so the order runs null, -1, 0, 1.5, 2, 2.0. The last two tie
    // across types and stay in table order.
    const Rows numbers = {{"two", 2},    {"half", 1.5},     {"yes", true},
                          {"no", false}, {"null", Value()}, {"two.0", 2.0}};
    EXPECT_EQ(tags(runOn(orderBy(1, false), numbers)),
              (std::vector<std::string>{"null", "yes", "no", "half", "two", "two.0"}));
    // Two rows share 45355.5: descending order must still give mar4 before mar4b.
    const Rows dates = {{"mar4", DateTime{45355.5}},
                        {"mar1", DateTime{45352.385}},
                        {"mar4b", DateTime{45355.5}},
                        {"feb", DateTime{45340.0}}};
    EXPECT_EQ(tags(runOn(orderBy(1, true), dates)),
              (std::vector<std::string>{"mar4", "mar4b", "mar1", "feb"}));
}

// A column's order, whichever way it is worked out (numbers alone or dates and doubles alone by
// their keys, anything else by comparisons), is the stable order compareValues gives it.
TEST(Ordering, AnyColumnInCompareValuesStableOrder) {
    // A fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937_64 random(1220);
    // Gives 0 to n - 1; n must be above zero. A plain remainder is used because the results of the
    // standard distributions differ between library implementations.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Each maker draws from the one generator, so adding or moving a kind changes the keys of
    // those after it.
    const std::vector<std::pair<std::string, std::function<Value()>>> kinds = {
        {"integers, ties and nulls",
         [&] {
             const int r = pick(12);
             if (r == 0)
                 return Value();
             if (r == 1)
                 return Value(r % 2 ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max());
             return Value(static_cast<std::int64_t>(pick(200)) - 100);
         }},
        {"dates and nulls",
         [&] { return pick(9) == 0 ? Value() : Value(DateTime{pick(50) / 4.0 - 3}); }},
        {"dates and doubles",
         [&] {
             const int r = pick(4);
             // -0.0 and the 0.0 that pick can give are equal as doubles but differ in their bits;
             // keys taken from the bits alone would split that tie.
             return r == 0   ? Value(-0.0)
                    : r == 1 ? Value(pick(40) / 8.0)
                             : Value(DateTime{pick(40) / 8.0});
         }},
        {"integers and doubles",
         [&] { return pick(2) ? Value(std::int64_t{pick(30)}) : Value(pick(60) / 2.0); }},
        {"integers and Yes/No",
         [&] { return pick(3) ? Value(std::int64_t{pick(5) - 2}) : Value(pick(2) == 0); }},
        {"texts and integers",
         [&] {
             return pick(2) ? Value(std::string(1, 'a' + pick(5))) : Value(std::int64_t{pick(5)});
         }},
    };
    for (const auto& [name, make] : kinds) {
        std::vector<Value> keys;
        // Each kind has at most some two hundred distinct values, so 3000 keys hold many ties and
        // stability is really put to the test.
        for (int i = 0; i < 3000; ++i)
            keys.push_back(make());
        for (const bool descending : {false, true}) {
            std::vector<std::uint32_t> want(keys.size());
            std::iota(want.begin(), want.end(), std::uint32_t{0});
            // Row numbers are sorted, not values, so the place of every tied row can be checked.
            // Descending turns the comparison round instead of reversing the result, which would
            // reverse ties too: keys 5, 5, 7 give 2, 0, 1, where a reversed ascending order would
            // give 2, 1, 0.
            std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) {
                const int c = compareValues(keys[a], keys[b]);
                return descending ? c > 0 : c < 0;
            });
            EXPECT_EQ(store::mdb::sortOrder(keys, descending), want)
                << name << (descending ? ", descending" : ", ascending");
        }
    }
}

TEST(Filtering, EqualityRules) {
    struct Case {
        Value column, operand;
        bool equal;
    };
    // Numbers, dates and Yes/No are equal by numeric value, with Yes as -1 and so not 1. Text
    // never equals a number and, unlike in ordering, differs by case: "abc" and "ABC" tie when
    // sorted but do not match here. A null column matches neither 0 nor the empty text.
    const Case cases[] = {
        {294.0, 294, true},    {294.5, 294, false},
        {294, 294.0, true},    {false, 0, true},
        {true, -1, true},      {true, 1, false},
        {false, false, true},  {true, true, true},
        {-1, true, true},      {"abc", "abc", true},
        {"abc", "ABC", false}, {"受信箱", "受信箱", true},
        {"", "", true},        {Value(), 0, false},
        {Value(), "", false},  {DateTime{45000}, 45000, true},
        {"12", 12, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valuesEqual(c.column, c.operand), c.equal)
            << testing::PrintToString(c.column.storage().index()) << " vs "
            << testing::PrintToString(c.operand.storage().index());
    // Ordering, unlike filtering, has to place nulls: they tie with each other and come before any
    // number, even a negative one.
    EXPECT_EQ(compareValues(Value(), Value()), 0);
    EXPECT_LT(compareValues(Value(), Value(-5)), 0);
}

TEST(Filtering, AllConditionsHoldAndOtherColumnsAreReadOnlyForPassingRows) {
    // Columns: 0 DataNo, 1 FolderNo, 2 IsRead, 3 TextData (a memo, costly to read).
    Plan plan;
    plan.output = {3, 0};
    plan.filters = {{1, Value(1)}, {2, Value(0)}};
    // 101 and 104 pass, the latter because 1.0 equals 1. 102 fails on the second filter; 103 and
    // 105 fail on the first, 105 by its null.
    FakeRows rows({{101, 1, false, "a"},
                   {102, 1, true, "b"},
                   {103, 2, false, "c"},
                   {104, 1.0, false, "d"},
                   {105, Value(), false, "e"}});
    EXPECT_EQ(runPlan(plan, rows), (Rows{{"a", 101}, {"d", 104}}));
    EXPECT_EQ(rows.reads[1], 5);
    // Rows 101, 102 and 104: filters are tried in the plan's order and stop at the first that
    // fails.
    EXPECT_EQ(rows.reads[2], 3);  // only where FolderNo held
    EXPECT_EQ(rows.reads[3], 2);  // only for the rows that passed
    EXPECT_EQ(rows.reads[0], 2);
}

TEST(Filtering, ColumnNamedTwiceAndOrderColumnAmongOutputs) {
    Plan plan;
    plan.output = {1, 0, 1};
    plan.orderColumn = 1;
    plan.descending = true;
    FakeRows rows({{"x", 1}, {"y", 3}, {"z", 2}});
    EXPECT_EQ(runPlan(plan, rows), (Rows{{3, "y", 3}, {2, "z", 2}, {1, "x", 1}}));
    // Column 1 is wanted three times per row, twice for output and once for order, yet is read
    // once for each of the three rows.
    EXPECT_EQ(rows.reads[1], 3);
}

}  // namespace
