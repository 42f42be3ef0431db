// The demo store is already decoded: with decoding on, every text and every subject and
// sender reads exactly as stored.
#include <gtest/gtest.h>

#include <QString>

#include "browse/text_tables.h"
#include "mail/mime_message.h"
#include "store/database.h"
#include "store/query.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace {

std::string rawPaneText(const std::string& stored) {
    return QString::fromStdString(stored)
        .replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'))
        .toStdString();
}

// The parameter is the format name handed to cabgen, so the whole store is built and read once for
// "jet4" and once for "jet3".
class DemoStore : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoStore, ReadsExactlyAsBefore) {
    testsupport::TempDir dir;
    // A status other than 0 ends the test at the ASSERT below, before a store that was not built
    // is opened.
    const auto r = testsupport::runCommand(
        testsupport::shellQuote(testsupport::builtProgram("cabgen")) + " demo " +
        testsupport::shellQuote(dir.file("p")) + " --format " + GetParam());
    ASSERT_EQ(r.status, 0) << r.err;
    store::Database db;
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + dir.file("p/drive_c/ORVANE/Data/CABDATA.MDB"));
    db.setConnected(true);

    store::Query list(db);
    list.setSql({"SELECT DataNo,DataType,DataTitle,UserName FROM DataTBL"});
    list.open();
    int texts = 0;
    for (list.first(); !list.eof(); list.next()) {
        for (const char* field : {"DataTitle", "UserName"}) {
            const std::string value = list.fieldAsText(field);
            EXPECT_EQ(mail::decodeHeaderValue(value), value);
        }
        const auto table = browse::textTableFor(list.fieldAsInteger("DataType"), 4.9);
        // Types without a text table are passed over here, after their title and sender have been
        // checked.
        if (!table)
            continue;
        store::Query text(db);
        text.setSql({browse::textStatement(*table, list.fieldAsInteger("DataNo"))});
        text.open();
        if (text.recordCount() == 0)
            continue;
        // The line ends become LF before decoding, and the same text is both input and expected
        // result: displayText has LF line ends, so a text with CR LF could not compare equal.
        const std::string stored = rawPaneText(text.fieldAsText("TextData"));
        const mail::DecodedMail m = mail::decodeMail(stored);
        EXPECT_EQ(m.displayText, stored) << list.fieldAsInteger("DataNo");
        EXPECT_TRUE(m.attachments.empty());
        ++texts;
    }
    // Guards against passing on an empty list or on rows that were all skipped: more than 200
    // texts must really have been compared.
    EXPECT_GT(texts, 200);
}

INSTANTIATE_TEST_SUITE_P(Formats, DemoStore, ::testing::Values("jet4", "jet3"));

}  // namespace
