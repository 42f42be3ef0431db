// Small crafted Jet files, each damaged in one structure the checks guard: the catalog's
// property data as libmdb's catalog reader takes it (the MDBTools ODBC driver runs it on the
// file), and each guard of the damage checks, with the message that only it gives.
#include <gtest/gtest.h>

#include <glib.h>
#include <mdbtools.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "crafted_store.h"
#include "store/driver.h"
#include "store/errors.h"
#include "support/fixtures.h"
#include "support/mdb_file.h"

namespace {

using namespace crafted;

std::string engineError(const std::function<void()>& f) {
    try {
        f();
    } catch (const store::EDBEngineError& e) {
        return e.what();
    }
    return "";
}

class CraftedFile : public ::testing::Test {
  protected:
    // A Jet4 store with one table T (a Long column A, two rows) whose catalog row holds the
    // given property data, damaged by `damage` (given the file and T's catalog place).
    std::string store(const std::string& properties,
                      const std::function<void(Bytes&, const CatalogPlace&)>& damage = {}) {
        jet::Database db;
        jet::Table t{"T", {{"A", jet::Type::Long}}, {{std::int64_t{1}}, {std::int64_t{2}}}};
        t.properties = properties;
        db.tables.push_back(t);
        const std::string path = dir.file("store" + std::to_string(++count) + ".mdb");
        jet::writeDatabase(db, path);
        if (damage) {
            const CatalogPlace place = catalogPlace(path, "T");
            EXPECT_NE(place.row, 0u);
            Bytes b = readFile(path);
            damage(b, place);
            writeFile(path, b);
        }
        return path;
    }
    static std::unique_ptr<store::Driver> open(const std::string& path) {
        return store::openFileDriver({"DATABASE NAME=" + path});
    }
    // The error of opening the file and reading T, empty when both succeed.
    static std::string failure(const std::string& path) {
        return engineError([&] { open(path)->prepare("select * from T")->execute({}); });
    }
    testsupport::TempDir dir;
    int count = 0;
};

// Property data inline in the row, in one long-value row and in a chain of rows: read whole by
// libmdb's own catalog reader too.
TEST_F(CraftedFile, WellFormedPropertiesInEveryFormOpen) {
    for (std::size_t fill : {std::size_t{10}, std::size_t{2000}, std::size_t{9000}}) {
        const std::string path = store(goodProperties(fill));
        EXPECT_EQ(failure(path), "") << fill;
        EXPECT_EQ(open(path)->prepare("select * from T")->execute({}).rows.size(), 2u);
        EXPECT_EQ(testsupport::MdbFile(path).userTables(), std::vector<std::string>{"T"});
    }
}

// Each property value as mdb_read_catalog takes it: it would loop for ever or go on from a row
// of an earlier value. The file is refused when it is opened.
TEST_F(CraftedFile, PropertyDataAsLibmdbReadsItIsChecked) {
    struct Case {
        const char* what;
        std::string properties;
        std::function<void(Bytes&, const CatalogPlace&)> damage;
        const char* message;
    };
    const Case cases[] = {
        // The header says 0 bytes; mdb_ole_read_full reads the chain's rows all the same.
        {"header length 0 over a chain", endlessProperties(9000),
         [](Bytes& b, const CatalogPlace& p) { put32(b, p.props, u32(b, p.props) & 0xFF000000u); },
         "a property record of the catalog is of length 0"},
        // The header says 100 bytes of a chain whose bad record lies further on.
        {"header shorter than its chain", endlessProperties(9000),
         [](Bytes& b, const CatalogPlace& p) { put32(b, p.props, 100); },
         "a property record of the catalog is of length 0"},
        // A row claiming 1 column: our reader sees Type and Id as absent; libmdb, with more
        // variable columns than columns, takes every fixed column as present and reads LvProp.
        {"row column count below Type", endlessProperties(10),
         [](Bytes& b, const CatalogPlace& p) { put16(b, p.row, 1); },
         "a property record of the catalog is of length 0"},
        // LvProp's start offset (the second of the row's variable offsets, before the variable
        // count and the 1-byte null mask) far past its end, Name (whose end it also is) moved
        // out of the rows' variable columns: mdb_crack_row lets it through and a bound read
        // copies the header from beyond the page.
        {"value start past its end", goodProperties(10),
         [](Bytes& b, const CatalogPlace& p) {
             b[2 * kPage + 63 + 2 * 25 + 7] = 0x10;  // Name, the catalog's third column
             put16(b, p.row + p.size - 1 - 6, 0x8F9F);
         },
         "a catalog row's property value has no valid header"},
        {"flags that go on from an earlier value", goodProperties(2000),
         [](Bytes& b, const CatalogPlace& p) {
             put32(b, p.props, (u32(b, p.props) & 0xFFFFFF) | 0x10000000u);
         },
         "a property value has unknown flags"},
        {"chain that comes back to its first row", goodProperties(9000),
         [](Bytes& b, const CatalogPlace& p) {
             const std::uint32_t first = u32(b, p.props + 4);
             const std::size_t page = (first >> 8) * kPage;
             const std::size_t start = u16(b, page + 0x0C + 2 + 2 * (first & 0xFF)) & 0x1FFF;
             put32(b, page + start, first);
         },
         "a property value's chain of rows loops back on itself"},
        // A property name one byte past its chunk (into the next one): only the name check.
        {"name one byte past its chunk",
         kKkd + chunk(0x80, le16(4) + std::string("F\0o\0", 4) + le16(3) + std::string("X\0", 2)) +
             block(12, 0x04, "abcd"),
         {},
         "a property record of the catalog is longer than its block"},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const std::string message = failure(store(c.properties, c.damage));
        EXPECT_NE(message.find("Cannot open the mail store file"), std::string::npos) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
    }
}

// Each guard of the damage checks with a file that only it refuses.
TEST_F(CraftedFile, EachDamageCheckHasItsOwnFile) {
    // T's definition page, from its catalog Id.
    auto definition = [](const Bytes& b, const CatalogPlace& p) {
        return (u32(b, p.id) & 0xFFFFFF) * kPage;
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&, const CatalogPlace&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"a half-copied store", [](Bytes& b, const CatalogPlace&) { b.append(1000, '\0'); },
         "not a whole number of at least 3 pages"},
        {"definition at the page count",
         [](Bytes& b, const CatalogPlace& p) {
             put32(b, p.id, static_cast<std::uint32_t>(b.size() / kPage));
         },
         "outside the file"},
        {"usage map of size 0",
         [&](Bytes& b, const CatalogPlace& p) {
             const std::size_t def = definition(b, p);
             const std::uint32_t map = u32(b, def + 55);
             const std::size_t page = (map >> 8) * kPage;
             const unsigned row = map & 0xFF;
             // The row made to end where it starts.
             const unsigned end = row == 0 ? kPage : u16(b, page + 0x0C + 2 * row) & 0x1FFF;
             put16(b, page + 0x0C + 2 + 2 * row, end);
         },
         "the usage map of table 'T' is empty"},
        {"more variable columns than columns",
         [&](Bytes& b, const CatalogPlace& p) {
             const std::size_t def = definition(b, p);
             put16(b, def + 43, u16(b, def + 45) + 1);
         },
         "more variable columns (2) than columns (1)"},
        {"a Long column of 3 bytes",
         [&](Bytes& b, const CatalogPlace& p) { put16(b, definition(b, p) + 63 + 23, 3); },
         "column 'A' of table 'T' has a size of 3 bytes for its type"},
    };
    for (const Case& c : cases) {
        const std::string message = failure(store({}, c.damage));
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

// A FIFO or a device is refused at once, never waited on or read.
TEST_F(CraftedFile, SpecialFilesAreRefusedWithoutBlocking) {
    const std::string fifo = dir.file("fifo.mdb");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_NE(failure(path).find("it is not a regular file"), std::string::npos) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

}  // namespace
