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
    Plan plan;
    plan.output = {*table.findColumn("OrderID"), *table.findColumn("CustomerID")};
    plan.filters = {Filter{*table.findColumn("EmployeeID"), 4}};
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
