// Damaged mail store files: the driver reports an EDBEngineError and never crashes.
#include <gtest/gtest.h>

#include <glib.h>
#include <mdbtools.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "store/driver.h"
#include "store/errors.h"
#include "store/schema.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads two bytes, low byte first, so the bytes 88 13 (hex) give 5000. The casts to unsigned char
// matter where char is signed: 0x88 would otherwise widen to a negative number and spoil the upper
// bits. There is no range check; the caller keeps at + 1 inside the file.
unsigned u16(const Bytes& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) |
           static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
// Stores the low byte first and keeps only the low 16 bits of v, the inverse of u16.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Page size and byte offsets that differ between the two Jet formats. usageMap and columnCount
// count from the start of a table's definition page, rowCount from the start of a page that holds
// rows.
struct Layout {
    std::size_t page, usageMap, rowCount, columnCount;
};
// Byte 0x14 of the file tells the formats apart: 0 means Jet3 with 2048-byte pages, and any other
// value is taken as Jet4 with 4096-byte pages.
Layout layoutOf(const Bytes& file) {
    return file[0x14] == 0 ? Layout{2048, 35, 0x08, 25} : Layout{4096, 55, 0x0C, 45};
}

// The definition page of a user table, as libmdb's catalog gives it.
unsigned long definitionPage(const std::string& path, const std::string& table) {
    MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!mdb)
        return 0;
    // Stays 0 when the table is not in the catalog, the same answer as for a file that does not
    // open. Page 0 is the file header, so it cannot be a table's definition.
    unsigned long page = 0;
    if (mdb_read_catalog(mdb, MDB_TABLE))
        if (MdbCatalogEntry* e = mdb_get_catalogentry_by_name(mdb, table.c_str()))
            page = e->table_pg;
    // The catalog entry belongs to the handle and is freed with it, which is why the page number
    // is copied out first.
    mdb_close(mdb);
    return page;
}

// Points the definition's usage map at a row of length 0 (CVE-2021-45927): row 1 of the map's
// page made to end where it starts.
void emptyUsageMap(Bytes& file, unsigned long defPage) {
    const Layout l = layoutOf(file);
    const std::size_t def = defPage * l.page;
    // The pointer holds the page in its upper three bytes and the row in its lowest: 0x00001502 is
    // row 2 of page 0x15.
    const std::uint32_t pgRow = u32(file, def + l.usageMap);
    const std::size_t mapPage = (pgRow >> 8) * l.page;
    // Keeps the page and swaps the row for 1, since row 1 has a row before it whose start can be
    // borrowed.
    put32(file, def + l.usageMap, (pgRow & ~0xFFu) | 1);
    const std::size_t offsets = mapPage + l.rowCount + 2;
    // Rows fill a page from its end backwards, so row 1 ends where row 0 starts. Giving row 1 the
    // start of row 0, say 0x0780 for both, leaves it no bytes. The mask drops the flag bits kept
    // above the 13-bit offset.
    put16(file, offsets + 2, u16(file, offsets) & 0x1FFF);
}

// Returns the message of an EDBEngineError, or an empty string when f succeeds. Other exceptions
// are not caught, so they fail the running test; this is what holds the driver to a single error
// type.
std::string engineError(const std::function<void()>& f) {
    try {
        f();
    } catch (const store::EDBEngineError& e) {
        return e.what();
    }
    return "";
}

std::unique_ptr<store::Driver> open(const std::string& path) {
    return store::openFileDriver({"USERNAME=", "PASSWORD=", "DATABASE NAME=" + path});
}

// Opens the file and runs statements on every table; each step may fail with EDBEngineError
// only. Returns the number of steps that failed.
int runEverything(const std::string& path, const std::vector<std::string>& statements,
                  bool show = false) {
    int failures = 0;
    std::unique_ptr<store::Driver> driver;
    // A file that cannot be opened counts as one failed step, and no statement is run.
    if (const std::string e = engineError([&] { driver = open(path); }); !e.empty()) {
        if (show)
            ADD_FAILURE() << e;
        return 1;
    }
    for (const auto& sql : statements) {
        // Preparing and executing form one step, so a statement adds at most one failure whichever
        // half throws. The folder number goes to every statement, including those that name no
        // parameter.
        const std::string e = engineError([&] {
            auto st = driver->prepare(sql);
            st->execute({{"folderno", 1}});
        });
        failures += !e.empty();
        if (show && !e.empty())
            ADD_FAILURE() << sql << ": " << e;
    }
    return failures;
}

std::string lines(const auto& parts) {
    std::string sql;
    for (std::string_view line : parts)
        sql += (sql.empty() ? "" : "\n") + std::string(line);
    return sql;
}

std::vector<std::string> mailStatements() {
    std::vector<std::string> s = {lines(store::schema::kFolderSql), lines(store::schema::kMailSql),
                                  lines(store::schema::kUnreadSql),
                                  std::string(store::schema::kVersionSql)};
    // Reading whole tables also reaches columns that the schema's own statements may not select.
    for (const char* t : {"EmRcvTextTBL", "EmRcvAbTBL", "EmRepTBL", "EmSMailTBL", "EmCenterlTBL",
                          "EmSendTextTBL", "EmShopTBL"})
        s.push_back(std::string("select * from ") + t);
    return s;
}

class DamagedFile : public ::testing::Test {
  protected:
    std::string nwindCopy(const std::function<void(Bytes&)>& damage) {
        Bytes b = readFile(testsupport::testData("nwind.mdb"));
        // The damage functions write at fixed offsets, which a missing or short file would not
        // contain. The failure is recorded and a zero-filled buffer of 64 pages takes its place,
        // so the writes stay in bounds.
        if (b.size() < 64 * 2048) {
            ADD_FAILURE() << "nwind.mdb is missing from tests/data";
            b.assign(64 * 2048, '\0');
        }
        damage(b);
        // The counter gives each copy its own name; UnopenableFilesSayWhy makes all its copies
        // before it opens the first.
        const std::string path = dir.file("damaged" + std::to_string(++copies) + ".mdb");
        writeFile(path, b);
        return path;
    }
    testsupport::TempDir dir;
    int copies = 0;
};

TEST_F(DamagedFile, UnopenableFilesSayWhy) {
    const std::string missing = dir.file("none.mdb");
    fs::create_directory(dir.file("folder.mdb"));
    writeFile(dir.file("empty.mdb"), "");
    // 12288 bytes is a whole number of pages in either format, so the content is what gets this
    // file refused, not its size.
    writeFile(dir.file("text.mdb"), Bytes(3 * 4096, 'x'));
    // The two truncated cases differ: 5000 bytes ends inside a page, while 2 * 2048 ends on a page
    // boundary but loses page 2, where the definition of MSysObjects lies. Version 55 is the byte
    // 0x37.
    const std::pair<std::string, std::string> cases[] = {
        {missing, "the file does not exist"},
        {dir.file("folder.mdb"), "it is a folder"},
        {dir.file("empty.mdb"), "the file is empty"},
        {dir.file("text.mdb"), "it is not a Microsoft Access (Jet) database"},
        {nwindCopy([](Bytes& b) { b.resize(5000); }), "it is truncated"},
        {nwindCopy([](Bytes& b) { b.resize(2 * 2048); }), "it is truncated"},
        {nwindCopy([](Bytes& b) { b[0x14] = 0x37; }), "Jet version 55 is unknown"},
        {nwindCopy([](Bytes& b) { b[2 * 2048] = 0x01; }), "page 2 is not a table definition"},
        {nwindCopy([](Bytes& b) { put16(b, 2 * 2048 + 25, 5000); }), "has 5000 columns"},
        {nwindCopy([](Bytes& b) { emptyUsageMap(b, 2); }),
         "usage map of table 'MSysObjects' is empty"},
    };
    for (const auto& [path, reason] : cases) {
        const std::string message = engineError([&] { open(path); });
        // rfind from position 0 can match only at the very start, so this checks that the message
        // begins with the text and the path.
        EXPECT_EQ(message.rfind("Cannot open the mail store file '" + path + "'", 0), 0u)
            << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
    EXPECT_FALSE(fs::exists(dir.file("none.mdb")));  // nothing created beside the store
}

TEST_F(DamagedFile, DamagedTableIsReportedWhenPrepared) {
    const std::string good = testsupport::testData("nwind.mdb");
    const unsigned long shippers = definitionPage(good, "Shippers");
    const unsigned long orders = definitionPage(good, "Orders");
    ASSERT_NE(shippers, 0u);
    // Page 2 stays whole, so the file still opens and each fault shows up only when its own table
    // is prepared. The page numbers come from the undamaged file and hold for the copy, which has
    // the same layout.
    const std::string path = nwindCopy([&](Bytes& b) {
        emptyUsageMap(b, shippers);
        b[orders * 2048] = 0x01;
    });
    auto driver = open(path);
    EXPECT_NE(engineError([&] {
                  driver->prepare("select * from Shippers");
              }).find("is damaged: the usage map of table 'Shippers' is empty"),
              std::string::npos);
    EXPECT_NE(engineError([&] {
                  driver->prepare("select * from Orders");
              }).find("is not a table definition"),
              std::string::npos);
    // The same driver still reads an undamaged table after two failed prepares.
    EXPECT_EQ(driver->prepare("select * from Categories")->execute({}).rows.size(), 8u);
}

TEST_F(DamagedFile, TruncatedAtEveryPageNeverCrashes) {
    for (jet::Format format : {jet::Format::Jet4, jet::Format::Jet3}) {
        jet::writeDatabase(testsupport::mailStore(format), dir.file("store.mdb"));
        const Bytes whole = readFile(dir.file("store.mdb"));
        const std::size_t page = layoutOf(whole).page;
        // The whole file must pass every statement first, with any error shown; otherwise the
        // failures counted below would prove nothing about the cuts.
        EXPECT_EQ(runEverything(dir.file("store.mdb"), mailStatements(), true), 0);
        // Stops one page short of the full length: a store of 10 pages is cut to 1 through 9, and
        // each cut must make at least one step fail.
        for (std::size_t pages = 1; pages * page < whole.size(); ++pages) {
            writeFile(dir.file("cut.mdb"), whole.substr(0, pages * page));
            EXPECT_GT(runEverything(dir.file("cut.mdb"), mailStatements()), 0) << pages;
        }
    }
}

TEST_F(DamagedFile, OverwrittenBytesInEveryPageNeverCrash) {
    for (jet::Format format : {jet::Format::Jet4, jet::Format::Jet3}) {
        jet::writeDatabase(testsupport::mailStore(format), dir.file("store.mdb"));
        const Bytes whole = readFile(dir.file("store.mdb"));
        const std::size_t page = layoutOf(whole).page;
        // Starts at page 1, so the format byte in page 0 survives and the damage is met by the
        // code that reads the later pages.
        for (std::size_t p = 1; p * page < whole.size(); ++p) {
            // Each run is 16 bytes long, so the one at page - 16 ends exactly at the page's end.
            // Seven places and three fills make 21 files for each page.
            for (std::size_t at : {std::size_t{0}, std::size_t{8}, std::size_t{16}, std::size_t{40},
                                   std::size_t{60}, page - 64, page - 16}) {
                for (char fill : {'\xFF', '\x00', '\x7F'}) {
                    Bytes b = whole;
                    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(p * page + at), 16, fill);
                    writeFile(dir.file("bad.mdb"), b);
                    // The count is ignored because the overwritten bytes may be ones no statement
                    // depends on. The test fails on a crash or on an exception other than
                    // EDBEngineError.
                    runEverything(dir.file("bad.mdb"), mailStatements());
                }
            }
        }
    }
}

TEST_F(DamagedFile, NwindCutInHalfNeverCrashes) {
    // The integer divisions round half the size down to whole pages: 300000 bytes would become 73
    // pages, or 149504 bytes.
    const std::string path = nwindCopy([](Bytes& b) { b.resize(b.size() / 2 / 2048 * 2048); });
    std::vector<std::string> all;
    // The brackets added below are needed for the table name that contains a space.
    for (const char* t : {"Shippers", "Categories", "Customers", "Employees", "Orders",
                          "Order Details", "Products", "Suppliers"})
        all.push_back(std::string("select * from [") + t + "]");
    runEverything(path, all);
}

}  // namespace
