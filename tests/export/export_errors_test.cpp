// A message whose text cannot be read is reported by its DataNo and the export goes on: the
// other messages are written, the run ends with status 1 and says what was not written.
#include <gtest/gtest.h>

#include "export/export_support.h"
#include "support/odbc/odbc_fixture.h"

namespace {

// A store behind an ODBC data source (SQLite) that lacks the table of kind 27, so the text of
// message 3 cannot be read.
TEST(ExportErrors, AnUnreadableTextIsReportedByDataNoAndTheRestIsWritten) {
    testsupport::TempDir dir;
    const std::string db = dir.file("store.sqlite");
    const auto made = testsupport::runCommand(
        "sqlite3 " + testsupport::shellQuote(db) + " " +
        testsupport::shellQuote(
            "CREATE TABLE DBInfoTBL (Version REAL); INSERT INTO DBInfoTBL VALUES (4.9);"
            "CREATE TABLE FolderTBL (FolderNo INTEGER, FolderName TEXT, CabinetNo INTEGER);"
            "INSERT INTO FolderTBL VALUES (1, '受信箱', 294);"
            "CREATE TABLE DataTBL (DataNo INTEGER, DataType INTEGER, DataTitle TEXT,"
            " UserID TEXT, UserName TEXT, DataTime TIMESTAMP, IsRead INTEGER, FolderNo INTEGER);"
            "INSERT INTO DataTBL VALUES (1, 20, 'one', 'a', 'A', '2024-03-01 09:00:00', 1, 1);"
            "INSERT INTO DataTBL VALUES (2, 20, 'two', 'b', 'B', '2024-03-02 09:00:00', 0, 1);"
            "INSERT INTO DataTBL VALUES (3, 27, 'three', 'c', 'C', '2024-03-03 09:00:00', 0, 1);"
            "CREATE TABLE EmRcvTextTBL (DataNo INTEGER, TextData TEXT);"
            "INSERT INTO EmRcvTextTBL VALUES (1, 'Subject: one' || char(13,10) || char(13,10) ||"
            " 'first' || char(13,10));"
            "INSERT INTO EmRcvTextTBL VALUES (2, 'Subject: two' || char(13,10) || char(13,10) ||"
            " 'second' || char(13,10));"));
    ASSERT_EQ(made.status, 0) << made.err;
    testsupport::OdbcIni odbc;
    odbc.addSqliteDsn("ExportErrors", db);

    const std::string out = dir.file("out");
    const auto run = exporttest::orvaneMail(
        {"export", "--format", "mbox", "--out", out, "--dsn", "ExportErrors"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("message 3 of folder 受信箱 cannot be read"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("2 written, 0 there already, 1 not written"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("2 written, 1 unreadable"), std::string::npos) << run.out;

    // The two readable messages are in the mbox, newest first, as Python reads it.
    const auto read = testsupport::runCommand(
        "python3 -c 'import mailbox, sys; "
        "print([m[\"subject\"] for m in mailbox.mbox(sys.argv[1])])' " +
        testsupport::shellQuote(out + "/受信箱.mbox"));
    EXPECT_EQ(read.out, "['two', 'one']\n") << read.err;
}

}  // namespace
