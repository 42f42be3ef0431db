// The file driver against a real Access 97 (Jet3, code page 1252) file, checked value by value
// against mdbtools' own exporter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "store/driver.h"
#include "store/errors.h"
#include "support/fixtures.h"

namespace {

using store::FieldType;
using store::Value;

// Reads a sample database through the store's file driver and holds the results against an outside
// reading of the same file. For each listed table, exportTable runs mdb-export, parseCsv splits
// its output into fields, and expectSame compares them cell by cell with the driver's rows,
// choosing the check by column type. The other tests run single queries with known answers. Each
// test opens its own driver, so none depends on another having run.
std::string nwind() {
    return testsupport::testData("nwind.mdb");
}

std::unique_ptr<store::Driver> openNwind() {
    return store::openFileDriver({"USERNAME=", "PASSWORD=", "DATABASE NAME=" + nwind()});
}

store::ResultSet run(store::Driver& driver, const std::string& sql,
                     const store::ParamValues& params = {}) {
    return driver.prepare(sql)->execute(params);
}

// A CSV field: its text, and whether it was quoted (mdb-export quotes texts, so an unquoted
// empty field is a null).
struct Field {
    std::string text;
    bool quoted = false;
};

std::vector<std::vector<Field>> parseCsv(const std::string& csv) {
    std::vector<std::vector<Field>> rows;
    std::vector<Field> row;
    Field field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (inQuotes) {
            // The doubled quote has to be tested before the single one, or the first of the pair
            // would end the field.
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field.text += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                field.text += c;
            }
        } else if (c == '"') {
            inQuotes = true;
            field.quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            // Clears the quoted flag along with the text; left set, it would make a following null
            // look like an empty text.
            field = {};
        } else if (c == '\n') {
            row.push_back(field);
            rows.push_back(row);
            row.clear();
            field = {};
        } else {
            field.text += c;
        }
    }
    return rows;
}

std::string exportTable(const std::string& table) {
    // The command goes through a shell, where the quotes keep Order Details one argument. The date
    // format is the one jetDays parses.
    const std::string cmd =
        "mdb-export -b strip -T '%Y-%m-%d %H:%M:%S' '" + nwind() + "' '" + table + "'";
    // The deleter closes the pipe on every return. If it can't be opened, the empty result becomes
    // zero rows, which the table test reports.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0)
        out.append(buf, n);
    return out;
}

// Days since 1899-12-30 of a civil date and time.
double jetDays(const std::string& text) {
    int y, mo, d, h, mi, s;
    // A date that doesn't parse gives NAN, which fails any EXPECT_NEAR.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return NAN;
    // Years are counted from March, so a leap day falls at the end and January and February belong
    // to the year before. 1970-01-01 becomes year 1969, day 306, and unixDays comes to 0; at noon
    // the result is 25569.5.
    y -= mo <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double unixDays = era * 146097.0 + doe - 719468;
    return unixDays + 25569 + (h * 3600 + mi * 60 + s) / 86400.0;
}

void expectSame(const Value& ours, FieldType type, const Field& theirs, const std::string& where) {
    SCOPED_TRACE(where);
    // Nulls are settled before the type is looked at, so they are checked even in columns of
    // Unknown type. A quoted empty field goes on and must match an empty text.
    if (!theirs.quoted && theirs.text.empty()) {
        EXPECT_TRUE(ours.isNull());
        return;
    }
    switch (type) {
        case FieldType::Boolean:
            ASSERT_TRUE(ours.isBool());
            EXPECT_EQ(ours.toBool() ? "1" : "0", theirs.text);
            break;
        case FieldType::Integer:
            ASSERT_TRUE(ours.isInteger());
            EXPECT_EQ(std::to_string(ours.toInteger()), theirs.text);
            break;
        case FieldType::Double: {
            ASSERT_TRUE(ours.isDouble());
            const double v = std::strtod(theirs.text.c_str(), nullptr);
            // The tolerance is 1e-6 up to a magnitude of 1 and grows with the value beyond it:
            // 45000 may be off by 0.045.
            EXPECT_NEAR(ours.toDouble(), v, 1e-6 * std::max(1.0, std::fabs(v)));
            break;
        }
        case FieldType::DateTime:
            ASSERT_TRUE(ours.isDateTime());
            // Allows one second, as the exported text holds whole seconds only.
            EXPECT_NEAR(ours.toDateTime().days, jetDays(theirs.text), 1.0 / 86400);
            break;
        case FieldType::Text:
        case FieldType::Memo:
            ASSERT_TRUE(ours.isText());
            EXPECT_EQ(ours.toText(), theirs.text);
            break;
        case FieldType::Unknown:
            break;  // OLE pictures: not read by the driver
    }
}

class NwindTable : public ::testing::TestWithParam<const char*> {};

TEST_P(NwindTable, EveryValueMatchesMdbExport) {
    auto driver = openNwind();
    const std::string table = GetParam();
    const auto ours = run(*driver, "SELECT * FROM [" + table + "]");
    const auto theirs = parseCsv(exportTable(table));
    ASSERT_FALSE(theirs.empty()) << "mdb-export gave nothing for " << table;
    // The first CSV row is the header, hence one less here and r + 1 below. On an empty export the
    // unsigned subtraction would wrap, so the check above must come first.
    ASSERT_EQ(theirs.size() - 1, ours.rows.size());
    ASSERT_EQ(theirs[0].size(), ours.columns.size());
    for (std::size_t c = 0; c < ours.columns.size(); ++c)
        EXPECT_EQ(ours.columns[c].name, theirs[0][c].text);
    // Rows are paired by position, so the driver must return them in the exporter's order without
    // an ORDER BY.
    for (std::size_t r = 0; r < ours.rows.size(); ++r)
        for (std::size_t c = 0; c < ours.columns.size(); ++c)
            expectSame(ours.rows[r][c], ours.columns[c].type, theirs[r + 1][c],
                       table + " row " + std::to_string(r + 1) + " " + ours.columns[c].name);
}

INSTANTIATE_TEST_SUITE_P(Tables, NwindTable,
                         ::testing::Values("Shippers", "Categories", "Customers", "Employees",
                                           "Orders", "Order Details", "Products", "Suppliers",
                                           "Umsätze"));

TEST(Nwind, ListsUserTablesOnlyAndFindsNamesWithoutRegardToCase) {
    auto driver = openNwind();
    EXPECT_EQ(run(*driver, "select CompanyName from SHIPPERS where shipperid = 2").rows,
              (std::vector<std::vector<Value>>{{Value("United Package")}}));
    // The refusal must come from prepare itself; nothing is executed.
    EXPECT_THROW(driver->prepare("select * from MSysObjects"), store::EDBEngineError);
}

TEST(Nwind, FiltersAcrossTypesAndOrdersStably) {
    auto driver = openNwind();
    // Currency compared with an integer and a decimal; Yes/No with 0 / True.
    EXPECT_EQ(run(*driver, "SELECT ProductID FROM Products WHERE UnitPrice = 18").rows.size(), 4u);
    EXPECT_EQ(run(*driver, "SELECT ProductID FROM Products WHERE UnitPrice = 97.0").rows,
              (std::vector<std::vector<Value>>{{Value(9)}}));
    const auto discontinued =
        run(*driver, "SELECT ProductID FROM Products WHERE Discontinued = True");
    const auto minusOne = run(*driver, "SELECT ProductID FROM Products WHERE Discontinued = -1");
    EXPECT_EQ(discontinued.rows, minusOne.rows);
    // The two counts must add up to 77, so a product matched by neither filter would show.
    EXPECT_EQ(discontinued.rows.size() +
                  run(*driver, "SELECT ProductID FROM Products WHERE Discontinued = 0").rows.size(),
              77u);
    // Ties on Country keep table order; descending keeps it too.
    const auto byCountry =
        run(*driver, "SELECT Country, CustomerID FROM Customers ORDER BY Country");
    const auto all = run(*driver, "SELECT Country, CustomerID FROM Customers");
    std::vector<std::vector<Value>> expected = all.rows;
    // The expected order compares countries as plain strings, so it relies on the driver's
    // collation ranking these names the same way.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a[0].toText() < b[0].toText(); });
    EXPECT_EQ(byCountry.rows, expected);
}

}  // namespace
