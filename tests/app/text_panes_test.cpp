// A long text (app::kLongText bytes and more) reaches the panes from another thread: the window
// goes on meanwhile, the display pane says it is loading, and then both panes hold the whole
// text, as the short path would have shown it.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/decoded_view.h"
#include "app/pane_text.h"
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

// Message 101's text with a body of one line of `bytes` bytes (an HTML page without line ends).
std::string oneLineText(std::size_t bytes) {
    std::string body = "<html><body>";
    for (int i = 0; body.size() < bytes; ++i)
        body += "<p class=\"c" + std::to_string(i) + "\">田中です。来週の会議の資料</p>";
    return testsupport::mailText(kLong, "EmRcvTextTBL", "会議のお知らせ", body);
}

// The blocks of a pane's document that are longer than a pane's longest line, or begin inside a
// character (a surrogate pair, a base character and its marks).
int badBlocks(const QPlainTextEdit& pane) {
    int bad = 0;
    for (QTextBlock b = pane.document()->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        bad += text.size() > app::kPaneWholeLine ||
               (!text.isEmpty() && (text[0].isLowSurrogate() || text[0].isMark()));
    }
    return bad;
}

// What the pane copies from its selection.
QString copied(QPlainTextEdit& pane) {
    QGuiApplication::clipboard()->clear();
    pane.copy();
    return QGuiApplication::clipboard()->text();
}

struct Browsing {
    explicit Browsing(std::string text = longText()) : stored(std::move(text)) {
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

    const std::string stored;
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
    void leftTextsAreFreed();
    void longLinesAreHeldInBlocks_data();
    void longLinesAreHeldInBlocks();
    void oneLineTextReachesThePanesWhole_data();
    void oneLineTextReachesThePanesWhole();
    void panesKeepGlyphsAndPaintAsBefore_data();
    void panesKeepGlyphsAndPaintAsBefore();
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

void TextPanesTest::leftTextsAreFreed() {
    // Moving between the long text and a short one, in turn: each pane holds one document, and
    // the long text's documents it left are freed (on a thread of their own).
    Browsing b;
    std::vector<QPointer<QTextDocument>> left;
    for (int turn = 0; turn < 3; ++turn) {
        selectMessage(*b.form, kLong);
        b.waitLoaded();
        for (const QPlainTextEdit* pane : {b.form->TextDataRichEdit, b.form->MailTextRichEdit})
            left.emplace_back(pane->document());
        QCOMPARE(b.form->MailTextRichEdit->toPlainText(), b.shown());
        QVERIFY(b.form->MailTextRichEdit->verticalScrollBar()->isVisible());
        selectMessage(*b.form, kShort);
        QVERIFY(b.form->MailTextRichEdit->toPlainText().contains(QStringLiteral("見積書を添付")));
        QVERIFY(
            !b.form->TextDataRichEdit->toPlainText().contains(QLatin1String("of the long text")));
        for (const QPlainTextEdit* pane : {b.form->TextDataRichEdit, b.form->MailTextRichEdit})
            QCOMPARE(pane->findChildren<QTextDocument*>().size(), 1);
        // The short text's lines fit: no scroll bar stays from the long text.
        QTRY_VERIFY(!b.form->MailTextRichEdit->verticalScrollBar()->isVisible());
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(left.begin(), left.end(), [](const auto& d) { return d.isNull(); });
        },
        10'000));
}

void TextPanesTest::longLinesAreHeldInBlocks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("blocks");
    const qsizetype n = app::kPaneLine;
    const qsizetype whole = app::kPaneWholeLine;
    const QString a(whole, QLatin1Char('a'));
    const int pieces = static_cast<int>(whole / n);  // blocks of a line of `whole` when cut
    QTest::newRow("short lines") << QStringLiteral("one\ntwo\n\nfour") << 4;
    // A long line of a mail (a paragraph, a line of HTML) stays one block.
    QTest::newRow("lines of the longest whole length") << a + QStringLiteral("\n") + a << 2;
    QTest::newRow("one character more") << a + QStringLiteral("b") << pieces + 1;
    QTest::newRow("a whole line beside a cut one")
        << a + QStringLiteral("\n") + a + QStringLiteral("b") << pieces + 2;
    QTest::newRow("a cut line, a short line, an empty one")
        << a + QString(n, QLatin1Char('b')) + QStringLiteral("c\nnext\n") << pieces + 4;
    // Cut after the space near the end, not in the word that crosses the length.
    QTest::newRow("words") << QString(n - 10, QLatin1Char('a')) + QStringLiteral(" ") +
                                  QString(whole, QLatin1Char('w'))
                           << pieces + 1;
    // Emoji (surrogate pairs) and a base letter followed by combining marks across every cut.
    QString pairs, marks;
    while (pairs.size() < whole + 2 * n)
        pairs += QString::fromUtf8("\xF0\x9F\x93\xA7x");  // U+1F4E7 and x
    while (marks.size() < whole + 2 * n)
        marks += QString::fromUtf8("e\xCC\x81\xCC\xA3");  // e, U+0301, U+0323
    QTest::newRow("surrogate pairs") << pairs << pieces + 3;
    QTest::newRow("combining marks") << marks << pieces + 3;
}

void TextPanesTest::longLinesAreHeldInBlocks() {
    QFETCH(QString, text);
    QFETCH(int, blocks);
    app::TextPane pane;
    pane.setReadOnly(true);
    app::setPaneText(pane, text);
    QCOMPARE(pane.document()->blockCount(), blocks);
    QCOMPARE(badBlocks(pane), 0);
    QCOMPARE(app::paneText(*pane.document()), text);
    // A document made for the pane elsewhere holds the same.
    QTextDocument document;
    app::setPaneText(document, text);
    QCOMPARE(document.blockCount(), blocks);
    QCOMPARE(app::paneText(document), text);
    // What is copied is the text itself, also across the blocks of a line.
    pane.selectAll();
    QCOMPARE(copied(pane), text);
    QTextCursor part(pane.document());
    part.setPosition(3);
    part.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    pane.setTextCursor(part);
    QCOMPARE(copied(pane), text.mid(3));
    const QTextBlock last = pane.document()->lastBlock();
    part.setPosition(0);
    part.setPosition(last.position(), QTextCursor::KeepAnchor);
    pane.setTextCursor(part);
    QCOMPARE(copied(pane), text.left(text.size() - last.text().size()));
}

void TextPanesTest::oneLineTextReachesThePanesWhole_data() {
    QTest::addColumn<int>("bytes");
    QTest::newRow("loaded at once") << 300'000;
    QTest::newRow("loaded on a thread") << static_cast<int>(app::kLongText) + 100'000;
}

void TextPanesTest::oneLineTextReachesThePanesWhole() {
    QFETCH(int, bytes);
    Browsing b(oneLineText(static_cast<std::size_t>(bytes)));
    selectMessage(*b.form, kLong);
    QCOMPARE(b.form->textLoading(), static_cast<std::size_t>(bytes) >= app::kLongText);
    b.waitLoaded();
    const QString shown = b.shown();
    QVERIFY(shown.size() > bytes / 3);
    QVERIFY(!shown.contains(QLatin1String("Received:")));
    for (int step = 0; step < 3; ++step) {
        // Nothing left out or changed in either pane; no block too long to lay out at once.
        QCOMPARE(b.form->rawText(), b.raw());
        QVERIFY(app::paneText(*b.form->TextDataRichEdit->document()) == b.raw());
        QVERIFY(app::paneText(*b.form->MailTextRichEdit->document()) == shown);
        QCOMPARE(badBlocks(*b.form->TextDataRichEdit), 0);
        QCOMPARE(badBlocks(*b.form->MailTextRichEdit), 0);
        // The lines wrapped, then the font a step larger: the same text.
        if (step == 0)
            b.form->miVWordWrap->trigger();
        if (step == 1)
            b.form->miVIncFont->trigger();
        QApplication::processEvents();
    }
    b.form->MailTextRichEdit->selectAll();
    QVERIFY(copied(*b.form->MailTextRichEdit) == shown);
}

void TextPanesTest::panesKeepGlyphsAndPaintAsBefore_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<bool>("selected");
    QString mail;
    for (int line = 0; line < 40; ++line)
        mail += QStringLiteral("田中です。来週の会議の資料を送ります。 line %1 of the text\n")
                    .arg(line);
    QString longLine;
    while (longLine.size() < 300)
        longLine += QStringLiteral("会議 meeting ");
    QString beyond;
    while (beyond.size() <= app::kPaneGlyphCache)
        beyond += QStringLiteral("田中です。 line of a long text\n");
    QTest::newRow("lines") << mail << false << false;
    QTest::newRow("wrapped") << longLine + QStringLiteral("\n") + mail << true << false;
    QTest::newRow("selected") << mail << false << true;
    QTest::newRow("beyond the glyph cache") << beyond << false << false;
}

void TextPanesTest::panesKeepGlyphsAndPaintAsBefore() {
    QFETCH(QString, text);
    QFETCH(bool, wrap);
    QFETCH(bool, selected);
    // A text pane and a plain QPlainTextEdit (whose blocks keep no glyphs) side by side.
    app::TextPane pane;
    QPlainTextEdit plain;
    for (QPlainTextEdit* p : {static_cast<QPlainTextEdit*>(&pane), &plain}) {
        p->setReadOnly(true);
        p->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        p->setFont(QFont(QStringLiteral("IPAGothic"), 10));
        p->resize(400, 250);
        p->setPlainText(text);
        if (selected) {
            QTextCursor part(p->document());
            part.setPosition(5);
            part.setPosition(60, QTextCursor::KeepAnchor);
            p->setTextCursor(part);
        }
        p->show();
    }
    QApplication::processEvents();
    // Painted twice, the second time from the glyphs kept: the same pixels as the plain pane.
    for (int paint = 0; paint < 2; ++paint)
        QCOMPARE(pane.grab().toImage(), plain.grab().toImage());
    // A block on the screen keeps its glyphs in a document of up to kPaneGlyphCache characters.
    const QPoint bottom(5, pane.viewport()->height() - 5);
    const QTextBlock shown = pane.cursorForPosition(bottom).block();
    QVERIFY(shown.blockNumber() > 3);
    QCOMPARE(shown.layout()->cacheEnabled(), text.size() < app::kPaneGlyphCache);
    QVERIFY(!plain.cursorForPosition(bottom).block().layout()->cacheEnabled());
}

QTEST_MAIN(TextPanesTest)
#include "text_panes_test.moc"
