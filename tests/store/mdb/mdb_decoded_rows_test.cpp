// Lists picked from a table decoded whole give what a plain pass over the table gives: the same
// rows in the same order, filters across types, nulls, ties kept in table order.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/mdb/decoded_rows.h"
#include "store/mdb/executor.h"
#include "store/mdb/file_stamp.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/jet_table.h"
#include "store/mdb/row_index.h"
#include "support/fixtures.h"

namespace {

using store::Value;
using store::mdb::Filter;
using store::mdb::Plan;

struct Case {
    const char* name;
    const char* table;
    std::vector<const char*> output;
    std::vector<std::pair<const char*, Value>> filters;
    const char* order;  // nullptr: table order
    bool descending;
};

const Case kCases[] = {
    {"AllInTableOrder", "Products", {"ProductID", "ProductName", "UnitPrice"}, {}, nullptr, false},
    {"IntegerKey", "Products", {"ProductID", "ProductName"}, {{"CategoryID", 2}}, nullptr, false},
    {"IntegerKeyOrderedDescending",
     "Products",
     {"ProductName", "UnitPrice"},
     {{"CategoryID", 1}},
     "UnitPrice",
     true},
    {"KeyThenYesNo",
     "Products",
     {"ProductID"},
     {{"SupplierID", 7}, {"Discontinued", 0}},
     "ProductName",
     false},
    {"YesNoAsMinusOne", "Products", {"ProductID"}, {{"Discontinued", -1}}, nullptr, false},
    {"DoubleColumnWithInteger", "Products", {"ProductID"}, {{"UnitPrice", 18}}, nullptr, false},
    {"DoubleColumnWithDecimal", "Products", {"ProductID"}, {{"UnitPrice", 97.0}}, nullptr, false},
    {"TextKeyOrderedByText",
     "Customers",
     {"CustomerID", "City"},
     {{"Country", "Germany"}},
     "CompanyName",
     false},
    {"NullsAndTiesDescending", "Customers", {"CustomerID", "Region"}, {}, "Region", true},
    {"NullsAndTiesAscending", "Customers", {"CustomerID", "Region"}, {}, "Region", false},
    {"DatesDescending",
     "Orders",
     {"OrderID", "ShippedDate"},
     {{"EmployeeID", 4}},
     "ShippedDate",
     true},
    {"SameColumnTwice",
     "Orders",
     {"OrderID", "CustomerID", "OrderID"},
     {{"ShipVia", 3}},
     nullptr,
     false},
    {"NothingMatches", "Orders", {"OrderID"}, {{"EmployeeID", 99}}, nullptr, false},
    {"EveryKindInTheOutput",
     "Products",
     {"ProductName", "Discontinued", "UnitPrice", "UnitsInStock", "QuantityPerUnit"},
     {{"CategoryID", 8}},
     "ProductName",
     true},
    {"DatesAndNullsInTheOutput",
     "Orders",
     {"ShippedDate", "ShipRegion", "Freight", "OrderDate"},
     {{"ShipVia", 2}, {"EmployeeID", 1}},
     nullptr,
     false},
    {"DoublesOverAWholeTable", "Orders", {"OrderID", "Freight"}, {}, "Freight", false},
    {"IntegerTiesDescending", "Orders", {"OrderID"}, {}, "EmployeeID", true},
    {"DatesAndNullsOverAWholeTable", "Orders", {"OrderID"}, {}, "ShippedDate", false},
    {"TextFilterOnAnExtraColumn",
     "Customers",
     {"CustomerID"},
     {{"City", "London"}},
     nullptr,
     false},
};

class DecodedRows : public ::testing::TestWithParam<Case> {};

TEST_P(DecodedRows, SameRowsAsAPlainPass) {
    const Case& c = GetParam();
    const std::string path = testsupport::testData("nwind.mdb");
    store::mdb::JetFile file(path, path);
    store::mdb::JetTable& table = file.table(c.table);
    const auto column = [&](const char* name) {
        const auto index = table.findColumn(name);
        EXPECT_TRUE(index) << name;
        return index.value_or(0);
    };
    Plan plan;
    for (const char* name : c.output)
        plan.output.push_back(column(name));
    for (const auto& [name, value] : c.filters)
        plan.filters.push_back(Filter{column(name), value});
    if (c.order)
        plan.orderColumn = column(c.order);
    plan.descending = c.descending;

    auto rows = table.scan();
    const std::vector<store::Row> expected = store::mdb::runPlan(plan, *rows);
    store::mdb::DecodedCache cache;
    EXPECT_FALSE(cache.select(table, plan, false));  // a one-off: left to the plain reading
    const auto picked = cache.select(table, plan);
    ASSERT_TRUE(picked);
    EXPECT_EQ(static_cast<std::vector<store::Row>>(*picked), expected);
    // Again from the kept set (a one-off too), and with the other filters or order of the same
    // output.
    EXPECT_EQ(static_cast<std::vector<store::Row>>(*cache.select(table, plan, false)), expected);
    Plan plain = plan;
    plain.filters.clear();
    plain.orderColumn.reset();
    rows = table.scan();
    EXPECT_EQ(static_cast<std::vector<store::Row>>(*cache.select(table, plain)),
              store::mdb::runPlan(plain, *rows));

    // Texts kept in blocks smaller than most of them: each in one piece all the same.
    std::vector<std::size_t> extra;
    for (const Filter& f : plan.filters)
        extra.push_back(f.column);
    if (plan.orderColumn)
        extra.push_back(*plan.orderColumn);
    store::mdb::DecodedRows small(table, plan.output, extra, nullptr, 7);
    EXPECT_EQ(static_cast<std::vector<store::Row>>(small.select(plan)), expected);

    // In a session, before the whole table is decoded (here never: it is asked for under
    // another stamp), a list of one key of an integer column is decoded by itself: first in
    // the pass that builds the column's row index, then through the index, then from what was
    // kept.
    const store::mdb::JetColumn& first =
        table.columns()[plan.filters.empty() ? 0 : plan.filters.front().column];
    if (plan.filters.empty() || !plan.filters.front().value.isInteger() ||
        first.type != store::FieldType::Integer)
        return;
    store::mdb::JetFile again(path, path);
    store::mdb::JetTable& fresh = again.table(c.table);
    store::mdb::FileStamp other = *store::mdb::stampOf(path);
    other.size += 1;
    store::mdb::DecodedCache session;
    session.readInBackground(path, path, other);
    const std::size_t keyColumn = plan.filters.front().column;
    ASSERT_EQ(fresh.index(keyColumn), nullptr);
    auto byKey = session.select(fresh, plan, false);
    ASSERT_TRUE(byKey);
    EXPECT_EQ(static_cast<std::vector<store::Row>>(*byKey), expected);
    ASSERT_NE(fresh.index(keyColumn), nullptr);
    Plan next = plan;
    next.filters.front().value = Value(plan.filters.front().value.toInteger() + 1);
    rows = table.scan();
    const std::vector<store::Row> nextExpected = store::mdb::runPlan(next, *rows);
    for (const Plan* p : {&next, &plan, &next}) {
        const auto picked = session.select(fresh, *p, false);
        ASSERT_TRUE(picked);
        EXPECT_EQ(static_cast<std::vector<store::Row>>(*picked),
                  p == &plan ? expected : nextExpected);
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, DecodedRows, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lists run again are answered from what the set kept of them: each its own list, never that of
// a plan differing in a value, a column, the order or its direction.
TEST(DecodedRowsKept, EachPlanItsOwnRows) {
    const std::string path = testsupport::testData("nwind.mdb");
    store::mdb::JetFile file(path, path);
    store::mdb::JetTable& table = file.table("Products");
    const auto column = [&](const char* name) { return *table.findColumn(name); };
    std::vector<Plan> plans;
    for (std::int64_t category : {1, 2, 8})
        for (const char* second : {"Discontinued", "SupplierID"})
            for (std::int64_t value : {0, -1, 1})
                for (bool descending : {false, true}) {
                    Plan plan;
                    plan.output = {column("ProductID"), column("ProductName")};
                    plan.filters = {Filter{column("CategoryID"), category},
                                    Filter{column(second), value}};
                    plan.orderColumn = column("UnitPrice");
                    plan.descending = descending;
                    plans.push_back(plan);
                }
    store::mdb::DecodedCache cache;
    for (int round = 0; round < 2; ++round)
        for (const Plan& plan : plans) {
            auto rows = table.scan();
            const std::vector<store::Row> expected = store::mdb::runPlan(plan, *rows);
            const auto picked = cache.select(table, plan);
            ASSERT_TRUE(picked);
            EXPECT_EQ(static_cast<std::vector<store::Row>>(*picked), expected)
                << "round " << round << ", plan " << (&plan - plans.data());
        }
}

// The lists of one key share one decoded set once a list of that output has asked for each
// column: the unread list is picked from the folder's, and a set that lacks a column leaves
// that list to the plain reading.
TEST(DecodedRowsByKey, ListsOfOneKeyShareItsRows) {
    const std::string path = testsupport::testData("nwind.mdb");
    store::mdb::JetFile file(path, path);
    store::mdb::JetTable& table = file.table("Products");
    const auto column = [&](const char* name) { return *table.findColumn(name); };
    const auto plans = [&](std::int64_t category) {
        Plan all;
        all.output = {column("ProductID"), column("ProductName")};
        all.filters = {Filter{column("CategoryID"), category}};
        all.orderColumn = column("UnitPrice");
        all.descending = true;
        Plan current = all;
        current.filters.push_back(Filter{column("Discontinued"), 0});
        return std::pair{all, current};
    };
    store::mdb::FileStamp other = *store::mdb::stampOf(path);
    other.size += 1;
    store::mdb::DecodedCache session;
    session.readInBackground(path, path, other);
    const auto expected = [&](const Plan& plan) {
        auto rows = table.scan();
        return store::mdb::runPlan(plan, *rows);
    };
    const auto [all1, current1] = plans(1);
    ASSERT_TRUE(session.select(table, all1, false));
    EXPECT_FALSE(session.select(table, current1, false));  // the set of key 1 lacks Discontinued
    const auto [all2, current2] = plans(2);
    for (const Plan* p : {&all2, &current2, &all1, &current1}) {
        const auto picked = session.select(table, *p, false);
        ASSERT_TRUE(picked) << p - &all2;
        EXPECT_EQ(static_cast<std::vector<store::Row>>(*picked), expected(*p));
    }
}

// An index that leads to a place holding no row of the key (the file changed unseen) gives no
// rows: the plain reading finds the same and reads the file afresh.
TEST(DecodedRowsByKey, MisplacedRowsGiveNone) {
    const std::string path = testsupport::testData("nwind.mdb");
    store::mdb::JetFile file(path, path);
    store::mdb::JetTable& table = file.table("Products");
    const std::size_t category = *table.findColumn("CategoryID");
    store::mdb::RowIndex index;
    auto rows = table.scan();
    while (rows->next())
        if (const Value v = rows->value(category); v.isInteger())
            index.add(v.toInteger() == 1 ? 2 : 1, rows->location());
    index.finish();
    table.keepIndex(category, std::move(index));
    Plan plan;
    plan.output = {*table.findColumn("ProductID")};
    plan.filters = {Filter{category, 1}};
    store::mdb::FileStamp other = *store::mdb::stampOf(path);
    other.size += 1;
    store::mdb::DecodedCache session;
    session.readInBackground(path, path, other);
    EXPECT_FALSE(session.select(table, plan, false));
}

// A memo in the statement is left to the row index.
TEST(DecodedRowsRefused, MemoColumns) {
    const std::string path = testsupport::testData("nwind.mdb");
    store::mdb::JetFile file(path, path);
    store::mdb::JetTable& table = file.table("Categories");
    Plan plan;
    plan.output = {*table.findColumn("Description")};
    store::mdb::DecodedCache cache;
    EXPECT_FALSE(cache.select(table, plan));
}

}  // namespace

// Read on a thread of its own, a set serves once it is ready, and only when read under the
// stamp it was asked for.
TEST(DecodedRowsInBackground, ServesWhenReadyUnderItsStamp) {
    const std::string path = testsupport::testData("nwind.mdb");
    store::mdb::JetFile file(path, path);
    store::mdb::JetTable& table = file.table("Orders");
    Plan plan;  // no integer key: nothing is decoded by key meanwhile
    plan.output = {*table.findColumn("OrderID"), *table.findColumn("CustomerID")};
    plan.filters = {Filter{*table.findColumn("ShipCountry"), "Germany"}};
    auto rows = table.scan();
    const std::vector<store::Row> expected = store::mdb::runPlan(plan, *rows);

    const auto servedWithin = [&](store::mdb::DecodedCache& cache,
                                  int tries) -> std::optional<store::RowSet> {
        EXPECT_FALSE(cache.select(table, plan));  // started, not ready
        for (int i = 0; i < tries; ++i) {
            if (auto picked = cache.select(table, plan))
                return picked;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    };
    store::mdb::DecodedCache cache;
    cache.readInBackground(path, path, *store::mdb::stampOf(path));
    const auto picked = servedWithin(cache, 1000);
    ASSERT_TRUE(picked);
    EXPECT_EQ(static_cast<std::vector<store::Row>>(*picked), expected);

    store::mdb::DecodedCache stale;
    store::mdb::FileStamp other = *store::mdb::stampOf(path);
    other.size += 1;
    stale.readInBackground(path, path, other);
    EXPECT_FALSE(servedWithin(stale, 20));
}
