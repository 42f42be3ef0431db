// Messages built on several threads give the same export, byte for byte, as one thread: the
// same files in the same order, the same unreadable messages reported in the same order, and a
// cancelled run stops where a one-thread run would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "export/export_support.h"
#include "export/exporter.h"
#include "support/odbc/odbc_fixture.h"

namespace {

namespace fs = std::filesystem;

// Every file under root with its bytes, by path relative to root.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out[fs::relative(e.path(), root).string()] = bytes.str();
    }
    return out;
}

struct Exported {
    exporting::ExportReport report;
    std::map<std::string, std::string> files;
};

Exported exportWith(store::Database& db, exporting::Format format, unsigned builders,
                    const std::string& out, std::int64_t cancelAfter = -1) {
    exporting::StoreReader reader(db);
    exporting::ExportOptions options;
    options.format = format;
    options.out = out;
    options.builders = builders;
    std::atomic<bool> cancel{false};
    const auto progress = [&](const exporting::Progress& p) {
        if (cancelAfter >= 0 && p.done >= cancelAfter)
            cancel = true;
    };
    Exported run;
    run.report = exporting::exportStore(reader, options, progress, &cancel);
    run.files = tree(out);
    return run;
}

void expectSame(const Exported& one, const Exported& many) {
    EXPECT_EQ(one.files, many.files);
    EXPECT_EQ(one.report.written, many.report.written);
    EXPECT_EQ(one.report.cancelled, many.report.cancelled);
    ASSERT_EQ(one.report.errors.size(), many.report.errors.size());
    for (std::size_t i = 0; i < one.report.errors.size(); ++i) {
        EXPECT_EQ(one.report.errors[i].dataNo, many.report.errors[i].dataNo);
        EXPECT_EQ(one.report.errors[i].message, many.report.errors[i].message);
    }
}

constexpr exporting::Format kFormats[] = {exporting::Format::Mbox, exporting::Format::Maildir,
                                          exporting::Format::Eml};

// The mail cases (each built its own way, at its own cost) and a store of 300 messages (more
// than the builders hold ahead), in every format.
TEST(ExportBuilders, ManyThreadsWriteWhatOneWrites) {
    testsupport::TempDir dir;
    const std::string cases = dir.file("cases/CABDATA.MDB");
    fs::create_directories(dir.file("cases"));
    exporttest::writeTestStore(cases);
    const std::string large = dir.file("large/CABDATA.MDB");
    exporttest::writeLargeStore(large, 300);
    int n = 0;
    for (const std::string& mdb : {cases, large}) {
        store::Database db;
        db.setDriverName("MSACCESS");
        db.addParam("DATABASE NAME=" + mdb);
        db.setConnected(true);
        for (exporting::Format format : kFormats) {
            SCOPED_TRACE(mdb + " format " + std::to_string(n));
            const std::string base = dir.file("out" + std::to_string(n++));
            const Exported one = exportWith(db, format, 1, base + "-1");
            const Exported many = exportWith(db, format, 4, base + "-4");
            EXPECT_FALSE(one.files.empty());
            EXPECT_EQ(one.report.errors.size(), 0u);
            expectSame(one, many);
            // Cancelled part-way: the same messages are in place.
            const Exported oneCut = exportWith(db, format, 1, base + "-1c", 120);
            const Exported manyCut = exportWith(db, format, 4, base + "-4c", 120);
            expectSame(oneCut, manyCut);
        }
    }
}

// Unreadable texts among readable ones: each is reported, in the order of the messages.
TEST(ExportBuilders, UnreadableTextsAreReportedInOrder) {
    testsupport::TempDir dir;
    const std::string sqlite = dir.file("store.sqlite");
    std::string sql =
        "CREATE TABLE DBInfoTBL (Version REAL); INSERT INTO DBInfoTBL VALUES (4.9);"
        "CREATE TABLE FolderTBL (FolderNo INTEGER, FolderName TEXT, CabinetNo INTEGER);"
        "INSERT INTO FolderTBL VALUES (1, '受信箱', 294);"
        "CREATE TABLE DataTBL (DataNo INTEGER, DataType INTEGER, DataTitle TEXT,"
        " UserID TEXT, UserName TEXT, DataTime TIMESTAMP, IsRead INTEGER, FolderNo INTEGER);"
        "CREATE TABLE EmRcvTextTBL (DataNo INTEGER, TextData TEXT);";
    for (int i = 1; i <= 120; ++i) {
        // Every seventh is of kind 27, whose text table this store lacks.
        const std::string no = std::to_string(i);
        char when[32];
        std::snprintf(when, sizeof when, "2024-03-01 %02d:%02d:00", 9 + i / 60, i % 60);
        sql += "INSERT INTO DataTBL VALUES (" + no + ", " + (i % 7 == 0 ? "27" : "20") + ", 't" +
               no + "', 'u', 'U', '" + when + "', 1, 1);";
        sql += "INSERT INTO EmRcvTextTBL VALUES (" + no + ", 'Subject: s" + no +
               "' || char(13,10) || char(13,10) || 'body " + no + "' || char(13,10));";
    }
    const auto made = testsupport::runCommand("sqlite3 " + testsupport::shellQuote(sqlite) + " " +
                                              testsupport::shellQuote(sql));
    ASSERT_EQ(made.status, 0) << made.err;
    testsupport::OdbcIni odbc;
    odbc.addSqliteDsn("ExportBuilders", sqlite);
    store::Database db;
    db.setDriverName("Microsoft Access Driver (*.mdb)");
    db.addParam("ODBC DSN=ExportBuilders");
    db.setConnected(true);
    const Exported one = exportWith(db, exporting::Format::Mbox, 1, dir.file("one"));
    const Exported many = exportWith(db, exporting::Format::Mbox, 4, dir.file("many"));
    ASSERT_EQ(one.report.errors.size(), 17u);
    EXPECT_EQ(one.report.errors.front().dataNo, 119);  // newest first
    expectSame(one, many);
}

}  // namespace
