// A long text (app::kLongText bytes and more) reaches the panes from another thread: the window
// goes on meanwhile, the display pane says it is loading, and then both panes hold the whole
// text, as the short path would have shown it.
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include "app/decoded_view.h"
#include "app/text_panes.h"
#include "display/header_filter.h"
#include "form_harness.h"

using namespace apptest;

namespace {

constexpr std::int64_t kLong = 101;   // in the inbox, its text made long here
constexpr std::int64_t kShort = 102;  // beside it

// Message 101's text, with lines of Japanese and English beyond the long-text size.
std::string longText() {
    std::string body;
    for (int line = 0; body.size() <= app::kLongText; ++line)
        body += "田中です。来週の会議の資料を送ります。 line " + std::to_string(line) +
                " of the long text\r\n";
    return testsupport::mailText(kLong, "EmRcvTextTBL", "会議のお知らせ", body);
}

struct Browsing {
    Browsing() {
        jet::Database db = storeAt();
        for (auto& row : testsupport::findTable(db, "EmRcvTextTBL")->rows)
            if (isInteger(row[0], kLong)) {
                row[1] = stored;
                break;
            }
        prefix.write(db);
        form = activatedForm();
    }
    // The stored text as the raw pane shows it (line breaks as "\n").
    QString raw() const { return utf8(stored).replace(QLatin1String("\r\n"), QLatin1String("\n")); }
    // What the display pane must show at the form's level and decoding.
    QString shown() const {
        const QString source =
            form->DecodedView->decoding() ? app::DecodedView::decode(raw()).display : raw();
        return display::filterHeaders(source, form->HeaderLevel);
    }
    void waitLoaded() const {
        QVERIFY(QTest::qWaitFor([&] { return !form->textLoading(); }, 60'000));
    }

    const std::string stored = longText();
    NoOdbc odbc;
    StorePrefix prefix;
    BoxRecorder boxes;
    std::unique_ptr<TForm1> form;
};

}  // namespace

class TextPanesTest : public QObject {
    Q_OBJECT
  private slots:
    void longTextLoadsWhileTheWindowGoesOn();
    void longTextFollowsLevelAndDecoding_data();
    void longTextFollowsLevelAndDecoding();
    void movingOnLeavesTheLongTextUnshown();
    void finishingWaitsForTheWholeText();
};

void TextPanesTest::longTextLoadsWhileTheWindowGoesOn() {
    Browsing b;
    // A timer of the window's thread: it must go on ticking while the text loads.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    selectMessage(*b.form, kLong);
    QVERIFY(b.form->textLoading());
    QVERIFY(b.form->MailTextRichEdit->document()->isEmpty());
    QCOMPARE(b.form->MailTextRichEdit->placeholderText(), QStringLiteral("Loading…"));
    QVERIFY(b.form->MailTextRichEdit->isVisible());
    b.waitLoaded();
    QVERIFY2(ticks >= 2, qPrintable(QStringLiteral("%1 ticks while loading").arg(ticks)));
    QVERIFY(b.boxes.boxes.empty());

    // Both panes hold the whole text, and all of it can be selected.
    QCOMPARE(b.form->rawText(), b.raw());
    QCOMPARE(b.form->TextDataRichEdit->toPlainText(), b.raw());
    const QString shown = b.shown();
    QVERIFY(!shown.contains(QLatin1String("Received:")));
    QCOMPARE(b.form->MailTextRichEdit->toPlainText(), shown);
    QCOMPARE(b.form->MailTextRichEdit->placeholderText(), QString());
    QCOMPARE(b.form->MailTextRichEdit->font(), b.form->TextDataRichEdit->font());
    b.form->MailTextRichEdit->selectAll();
    QCOMPARE(b.form->MailTextRichEdit->textCursor().selectedText().size(), shown.size());

    // A short text after it goes in at once.
    selectMessage(*b.form, kShort);
    QVERIFY(!b.form->textLoading());
    QVERIFY(b.form->MailTextRichEdit->toPlainText().contains(QStringLiteral("見積書を添付")));
}

void TextPanesTest::longTextFollowsLevelAndDecoding_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("decoding");
    QTest::newRow("all, decoded") << "miVHeaderAll" << true;
    QTest::newRow("brief, decoded") << "miVHeaderSimple" << true;
    QTest::newRow("normal, as stored") << "miVHeaderNormal" << false;
}

void TextPanesTest::longTextFollowsLevelAndDecoding() {
    QFETCH(QString, level);
    QFETCH(bool, decoding);
    Browsing b;
    selectMessage(*b.form, kLong);
    // Changed while the text loads, and once more after.
    if (!decoding)
        b.form->DecodedView->miVDecodeMime->trigger();
    b.form->findChild<QAction*>(level)->trigger();
    b.waitLoaded();
    QCOMPARE(b.form->DecodedView->decoding(), decoding);
    QCOMPARE(b.form->MailTextRichEdit->toPlainText(), b.shown());
    b.form->miVHeaderAll->trigger();
    QVERIFY(b.form->textLoading());
    b.waitLoaded();
    QVERIFY(b.form->MailTextRichEdit->toPlainText().contains(QLatin1String("Received:")));
    QCOMPARE(b.form->MailTextRichEdit->toPlainText(), b.shown());
    QCOMPARE(b.form->TextDataRichEdit->toPlainText(), b.raw());
}

void TextPanesTest::movingOnLeavesTheLongTextUnshown() {
    Browsing b;
    selectMessage(*b.form, kLong);
    QVERIFY(b.form->textLoading());
    selectMessage(*b.form, kShort);
    QVERIFY(!b.form->textLoading());
    const QString shortText = b.form->MailTextRichEdit->toPlainText();
    QVERIFY(shortText.contains(QStringLiteral("見積書を添付")));
    // The long text's work ends unseen.
    QTest::qWait(1500);
    QCOMPARE(b.form->MailTextRichEdit->toPlainText(), shortText);
    QVERIFY(!b.form->TextDataRichEdit->toPlainText().contains(QLatin1String("of the long text")));
    QCOMPARE(b.form->MailTextRichEdit->placeholderText(), QString());
}

void TextPanesTest::finishingWaitsForTheWholeText() {
    // What printing does first.
    Browsing b;
    selectMessage(*b.form, kLong);
    QVERIFY(b.form->textLoading());
    b.form->TextPanes->finish();
    QVERIFY(!b.form->textLoading());
    QCOMPARE(b.form->MailTextRichEdit->toPlainText(), b.shown());
    QCOMPARE(b.form->rawText(), b.raw());
}

QTEST_MAIN(TextPanesTest)
#include "text_panes_test.moc"
