// Odd values of a damaged or strange mail store as the window shows them: texts with invalid
// bytes, NULs, huge sizes and markup, dates far out of range, a folder name of full length and
// a version kept as text. The window shows each and goes on answering its commands.
#include <QApplication>
#include <QTest>

#include "app/app_title.h"
#include "app/form_harness.h"
#include "app/pane_text.h"
#include "store/odd/file_patch.h"

using namespace apptest;

namespace {

constexpr std::int64_t kNewest =
    103;  // the newest message of 受信箱, its text in EmSMailTBL at 4.9
// U+FFFD, which the expected texts below hold once for each byte or UTF-16 unit that cannot be
// decoded.
const QString kReplacement(QChar(0xFFFD));

// Searches by name so that the tests do not depend on the fixture's column order. An unknown name
// ends the whole run through qFatal, which does not return, so no caller ever gets an index that
// is out of range.
std::size_t columnIndex(const jet::Table& table, std::string_view name) {
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        if (table.columns[c].name == name)
            return c;
    qFatal("no column %s in %s", std::string(name).c_str(), table.name.c_str());
}

// The cell of `column` in the row of `table` whose DataNo is dataNo.
jet::Cell& cellOf(jet::Database& db, std::string_view table, std::int64_t dataNo,
                  std::string_view column) {
    jet::Table& t = *testsupport::findTable(db, table);
    const std::size_t key = columnIndex(t, "DataNo");
    // The first matching row wins. The result refers into db itself, so an assignment through it
    // changes the store about to be written; adding rows to the table afterwards can leave the
    // reference dangling.
    for (auto& row : t.rows)
        if (isInteger(row[key], dataNo))
            return row[columnIndex(t, column)];
    qFatal("no row %lld in %s", static_cast<long long>(dataNo), t.name.c_str());
}

// The size is passed along because the data may hold NULs: a QByteArray made from the pointer
// alone would end at the first one, and UTF-16 text has a zero byte after every ASCII character.
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
// The way back from bytes(), again with an explicit size so that NULs survive.
std::string str(const QByteArray& b) {
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// What the text panes hold for a stored text: line breaks become the panes' own.
QString paneText(const QString& stored) {
    QString s = stored;
    // Only the pair CR LF is changed; a lone CR or LF, a NUL and every other character stay as
    // stored.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

std::string manyHeaderLines() {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "X-Line-" + std::to_string(i) + ": value\r\n";
    // The one header that the Normal view is expected to keep comes last, so the view has to get
    // past all 100000 others to find it. The empty line then ends the headers.
    return text + "Subject: kept\r\n\r\nbody";
}

std::string bigMemo(jet::Format format) {
    // 16 MiB less one byte of code page 932, or less two bytes of UTF-16, in lines of 100.
    const std::size_t size =
        format == jet::Format::Jet3 ? (std::size_t{16} << 20) - 1 : (std::size_t{8} << 20) - 1;
    // 98 letters and CR LF make a line of exactly 100 characters. All of it is ASCII, so a
    // character takes one byte in code page 932 and two in UTF-16.
    std::string line(98, 'm');
    line += "\r\n";
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size)
        text += line;
    // Fills up to the exact size with an unfinished last line. Jet3: 16777215 characters are
    // 167772 lines and 15 z. Jet4: 8388607 characters are 83886 lines and 7 z, which is 16777214
    // bytes in the file.
    text.append(size - text.size(), 'z');
    return text;
}

// A store with the fixture's rows, written, patched and shown by an activated window.
struct Shown {
    // The order matters: the store is written, then patched in the file, and only then does the
    // window open it. Patching the file is how bytes get in that are not valid text and so cannot
    // be given as UTF-8. An empty marker leaves the file as written.
    explicit Shown(const jet::Database& db, const QByteArray& marker = {},
                   const QByteArray& patched = {}) {
        prefix.write(db);
        if (!marker.isEmpty())
            oddstore::patchFile(prefix.prefix().storePath(), str(marker), str(patched));
        form = activatedForm();
    }
    // Members are built in this order and destroyed in reverse. The recorder therefore exists
    // before the form is activated and catches boxes shown during activation, and the form goes
    // first, while the store and the recorder are still there.
    NoOdbc odbc;
    StorePrefix prefix;
    BoxRecorder boxes;
    std::unique_ptr<TForm1> form;
};

// The fixture's store with one value of message 103 replaced.
jet::Database withValue(jet::Format format, std::string_view table, std::string_view column,
                        jet::Cell value) {
    jet::Database db = testsupport::mailStore(format, 4.9);
    // The whole cell is replaced, so the caller picks the type of the value, such as a string or a
    // jet::Date; the column's definition stays as the fixture has it.
    cellOf(db, table, kNewest, column) = std::move(value);
    return db;
}

}  // namespace

// QTest runs each slot once for every row its _data slot adds. Each run builds its own store and
// window, so no row depends on what an earlier one left behind.
class OddValuesWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void textPanesShowTheWholeText_data();
    void textPanesShowTheWholeText();
    void subjectCellShowsTheWholeTitle_data();
    void subjectCellShowsTheWholeTitle();
    void dateCellShowsDatesFarOutOfRange_data();
    void dateCellShowsDatesFarOutOfRange();
    void folderNameOfFullLengthIsListedAndChosen_data();
    void folderNameOfFullLengthIsListedAndChosen();
    void versionWithLettersStopsTheActivationWithABox_data();
    void versionWithLettersStopsTheActivationWithABox();
};

void OddValuesWindowTest::textPanesShowTheWholeText_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("stored");  // UTF-8, written
    QTest::addColumn<QByteArray>("marker");  // bytes of the file replaced by `patched`
    QTest::addColumn<QByteArray>("patched");
    QTest::addColumn<QString>("raw");     // the raw text pane
    QTest::addColumn<QString>("normal");  // the display pane at Normal

    const auto jet3 = static_cast<int>(jet::Format::Jet3);
    const auto jet4 = static_cast<int>(jet::Format::Jet4);
    for (int f : {jet3, jet4}) {
        const char* fn = f == jet3 ? "Jet3" : "Jet4";
        const std::string memo = bigMemo(static_cast<jet::Format>(f));
        const QString memoText = paneText(QString::fromStdString(memo));
        QTest::addRow("%s memo of the writer's limit", fn)
            << f << bytes(memo) << QByteArray() << QByteArray() << memoText << memoText;
        // 1048576 letters without a line break. Both panes must still give it back as one line.
        const QString line(1 << 20, QLatin1Char('L'));
        QTest::addRow("%s line of 1 MB", fn)
            << f << line.toUtf8() << QByteArray() << QByteArray() << line << line;
        QTest::addRow("%s 100000 header lines", fn)
            << f << bytes(manyHeaderLines()) << QByteArray() << QByteArray()
            << paneText(QString::fromStdString(manyHeaderLines()))
            << QStringLiteral("Subject: kept\n\nbody");
        // Markup is expected back character for character in both panes, not turned into formatted
        // text.
        const QString rtf = QStringLiteral(
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 MS Gothic;}}\\f0 Hello \\b bold\\b0\\par}");
        QTest::addRow("%s rich-text markup", fn)
            << f << rtf.toUtf8() << QByteArray() << QByteArray() << rtf << rtf;
        // The length is given because the constructor would otherwise stop at the first NUL. The
        // 22 counts the literal's closing NUL as well, so the stored text also ends in one.
        const QByteArray nuls("From: a\0b\r\n\r\nbody\0end", 22);
        QTest::addRow("%s NUL characters", fn)
            << f << nuls << QByteArray() << QByteArray() << paneText(QString::fromUtf8(nuls))
            << paneText(QString::fromUtf8(nuls));
    }
    // Between the brackets the file gets 82 20 85 40 FD. 82 starts a two-byte character but 20
    // cannot end one, so 82 is replaced and the space stays; 85 40 has no character, so 85 is
    // replaced and 40 stays as @; FD alone is replaced.
    const QString cp932Shown = QStringLiteral("本文[[") + kReplacement + QStringLiteral(" ") +
                               kReplacement + QStringLiteral("@") + kReplacement +
                               QStringLiteral("]]終わり");
    // The five # are overwritten by five bytes, so the length of the stored text and the layout of
    // the file stay the same.
    QTest::newRow("Jet3 invalid code page 932 bytes")
        << jet3 << QStringLiteral("本文[[#####]]終わり").toUtf8() << QByteArray("[[#####]]")
        << QByteArray("[[\x82 \x85\x40\xFD]]") << cp932Shown << cp932Shown;
    const QString utf16Shown = QStringLiteral("本文[[") + kReplacement + QStringLiteral("A") +
                               kReplacement + QStringLiteral("]]終わり");
    // Little-endian D800, then A, then DC00. The A between them keeps the two halves from forming
    // a valid pair, so each is replaced by itself. The two-byte strings need an explicit length
    // because their first byte is zero.
    QTest::newRow("Jet4 unpaired surrogates")
        << jet4 << QStringLiteral("本文[[#A#]]終わり").toUtf8()
        << bytes(oddstore::utf16le("[[#A#]]"))
        << bytes(oddstore::utf16le("[[") + std::string("\x00\xD8", 2) + oddstore::utf16le("A") +
                 std::string("\x00\xDC", 2) + oddstore::utf16le("]]"))
        << utf16Shown << utf16Shown;
}

void OddValuesWindowTest::textPanesShowTheWholeText() {
    QFETCH(int, format);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, marker);
    QFETCH(QByteArray, patched);
    QFETCH(QString, raw);
    QFETCH(QString, normal);
    const Shown o(withValue(static_cast<jet::Format>(format), "EmSMailTBL", "TextData",
                            jet::Cell(str(stored))),
                  marker, patched);
    TForm1& form = *o.form;
    // Nothing is selected here: the panes are expected to show this message because it is in the
    // top row after the activation.
    QCOMPARE(rowOfDataNo(form, kNewest), 0);
    // A long text is loaded on another thread.
    const auto loaded = [&] {
        return QTest::qWaitFor([&] { return !form.textLoading(); }, 60'000);
    };
    QVERIFY(loaded());
    // Compare lengths first: a failing comparison of megabytes is printed in full otherwise.
    // (A line of a megabyte is held in blocks: the panes' text is the whole of it all the same.)
    const auto text = [](const QPlainTextEdit* pane) { return app::paneText(*pane->document()); };
    QCOMPARE(text(form.TextDataRichEdit).size(), raw.size());
    QVERIFY(text(form.TextDataRichEdit) == raw);
    QCOMPARE(text(form.MailTextRichEdit).size(), normal.size());
    QVERIFY(text(form.MailTextRichEdit) == normal);

    // Still answering: the View commands act on the same text.
    form.miVWordWrap->trigger();
    form.miVIncFont->trigger();
    form.miVHeaderAll->trigger();
    QApplication::processEvents();
    // Showing all headers changes what the display pane holds, so the text may be loading again
    // and is waited for a second time.
    QVERIFY(loaded());
    // With all headers on, the display pane must equal the raw one. For the row of 100000 header
    // lines this means that the lines hidden at Normal come back.
    QVERIFY(text(form.MailTextRichEdit) == raw);
    QVERIFY(form.miVWordWrap->isChecked());
    QVERIFY(o.boxes.boxes.empty());
}

void OddValuesWindowTest::subjectCellShowsTheWholeTitle_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QByteArray>("patched");
    QTest::addColumn<QString>("shown");
    // Written as "件名[[###]]", then patched.
    QTest::newRow("Jet3 invalid code page 932 bytes")
        << static_cast<int>(jet::Format::Jet3) << QByteArray("[[###]]")
        << QByteArray("[[\xA0\x82#]]")
        << QStringLiteral("件名[[") + kReplacement + kReplacement + QStringLiteral("#]]");
    // The halves are in the wrong order, DC00 before D800, so although they are adjacent they form
    // no pair and give two replacement characters. The third # is written back unchanged to keep
    // the length.
    QTest::newRow("Jet4 unpaired surrogates")
        << static_cast<int>(jet::Format::Jet4) << bytes(oddstore::utf16le("[[###]]"))
        << bytes(oddstore::utf16le("[[") + std::string("\x00\xDC\x00\xD8", 4) +
                 oddstore::utf16le("#]]"))
        << QStringLiteral("件名[[") + kReplacement + kReplacement + QStringLiteral("#]]");
}

void OddValuesWindowTest::subjectCellShowsTheWholeTitle() {
    QFETCH(int, format);
    QFETCH(QByteArray, marker);
    QFETCH(QByteArray, patched);
    QFETCH(QString, shown);
    const Shown o(withValue(static_cast<jet::Format>(format), "DataTBL", "DataTitle",
                            jet::Cell(std::string("件名[[###]]"))),
                  marker, patched);
    QCOMPARE(cell(*o.form, rowOfDataNo(*o.form, kNewest), 0), shown);
    QVERIFY(o.boxes.boxes.empty());
}

void OddValuesWindowTest::dateCellShowsDatesFarOutOfRange_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("shown");
    // The expected texts are made with the system's own short format, so the test holds under any
    // regional setting.
    const QLocale locale = QLocale::system();
    QTest::newRow("year 100") << jet::makeDate(100, 1, 1).days
                              << locale.toString(QDate(100, 1, 1), QLocale::ShortFormat);
    QTest::newRow("year 9999") << jet::makeDate(9999, 12, 31).days
                               << locale.toString(QDate(9999, 12, 31), QLocale::ShortFormat);
    // Day 0 is 30 December 1899, so -3 is 27 December.
    QTest::newRow("negative days")
        << -3.0 << locale.toString(QDate(1899, 12, 27), QLocale::ShortFormat);
    // Outside the years 100 to 9999 the cell shows the day count.
    QTest::newRow("day before year 100")
        << jet::makeDate(100, 1, 1).days - 1 << QStringLiteral("-657435");
    QTest::newRow("year 200000") << 7.3e7 << QStringLiteral("73000000");
    QTest::newRow("huge double") << 1e300 << QStringLiteral("1E300");
    QTest::newRow("huge negative double") << -1e300 << QStringLiteral("-1E300");
}

void OddValuesWindowTest::dateCellShowsDatesFarOutOfRange() {
    QFETCH(double, days);
    QFETCH(QString, shown);
    const Shown o(withValue(jet::Format::Jet4, "DataTBL", "DataTime", jet::Cell(jet::Date{days})));
    TForm1& form = *o.form;
    // The row is looked up and not taken to be 0, since the changed date may put the message
    // elsewhere in the list.
    const int row = rowOfDataNo(form, kNewest);
    QVERIFY(row >= 0);
    // Read before another message is selected but compared last, so the checks that the window
    // still works run even when the text differs.
    const QString text = cell(form, row, 1);
    // The other rows keep their dates, and the grid still moves.
    QVERIFY(!cell(form, row == 0 ? 1 : 0, 1).isEmpty());
    selectMessage(form, 101);
    QVERIFY(
        form.TextDataRichEdit->toPlainText().contains(QStringLiteral("X-Stored-In: EmRcvTextTBL")));
    QVERIFY(o.boxes.boxes.empty());
    QCOMPARE(text, shown);
}

void OddValuesWindowTest::folderNameOfFullLengthIsListedAndChosen_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    // A Jet4 Text column of 255 holds 255 characters; a Jet3 one 255 bytes of code page 932.
    QTest::newRow("Jet4, 255 characters")
        << static_cast<int>(jet::Format::Jet4) << QString(255, QChar(0x53D7));
    // 127 characters of two bytes each and one x of one byte: 254 + 1 = 255 bytes.
    QTest::newRow("Jet3, 255 bytes")
        << static_cast<int>(jet::Format::Jet3) << QString(127, QChar(0x53D7)) + QLatin1Char('x');
}

void OddValuesWindowTest::folderNameOfFullLengthIsListedAndChosen() {
    QFETCH(int, format);
    QFETCH(QString, name);
    jet::Database db = testsupport::mailStore(static_cast<jet::Format>(format), 4.9);
    jet::Table& folders = *testsupport::findTable(db, "FolderTBL");
    folders.columns[columnIndex(folders, "FolderName")].size = 255;
    // The cells are matched to the columns by position, so they must follow the column order of
    // FolderTBL.
    folders.rows.push_back({std::int64_t{8}, name.toStdString(), std::int64_t{294}});
    jet::Table& data = *testsupport::findTable(db, "DataTBL");
    // A copy of an existing row supplies valid values for all columns that are not set below.
    std::vector<jet::Cell> message = data.rows.front();
    message[columnIndex(data, "DataNo")] = std::int64_t{801};
    message[columnIndex(data, "DataType")] = std::int64_t{20};
    message[columnIndex(data, "FolderNo")] = std::int64_t{8};
    data.rows.push_back(message);
    testsupport::findTable(db, "EmRcvTextTBL")
        ->rows.push_back(
            {std::int64_t{801}, testsupport::mailText(801, "EmRcvTextTBL", "long folder", "body")});
    const Shown o(db);
    TForm1* form = o.form.get();
    const auto& boxes = o.boxes;

    QCOMPARE(form->FolderDBLookupComboBox->currentText(), QStringLiteral("受信箱"));
    chooseFolder(*form, name);
    QCOMPARE(form->FolderDBLookupComboBox->currentText(), name);
    // Message 801 is the only one with FolderNo 8, so the count also shows that the list was
    // filtered by the chosen folder.
    QCOMPARE(form->MailGrid->model()->rowCount(), 1);
    QCOMPARE(rowOfDataNo(*form, 801), 0);
    QVERIFY(form->TextDataRichEdit->toPlainText().contains(
        QStringLiteral("X-Stored-In: EmRcvTextTBL")));
    // The message still counts as unread although its text is already in the pane.
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("Total messages: 1    Unread messages: 1"));
    QVERIFY(boxes.boxes.empty());
}

void OddValuesWindowTest::versionWithLettersStopsTheActivationWithABox_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("Jet4") << static_cast<int>(jet::Format::Jet4);
    QTest::newRow("Jet3") << static_cast<int>(jet::Format::Jet3);
}

void OddValuesWindowTest::versionWithLettersStopsTheActivationWithABox() {
    QFETCH(int, format);
    jet::Database db = testsupport::mailStore(static_cast<jet::Format>(format), 4.9);
    jet::Table& info = *testsupport::findTable(db, "DBInfoTBL");
    // Replaces the whole column list, so the row below must have exactly one cell.
    info.columns = {{"Version", jet::Type::Text, 50}};
    info.rows = {{std::string("4.9a")}};
    const Shown o(db);
    TForm1* form = o.form.get();
    const auto& boxes = o.boxes;

    // The box came up while Shown was being built, because the activation runs there; the recorder
    // already holds it.
    QCOMPARE(boxes.boxes.size(), std::size_t{1});
    const ShownBox& box = boxes.boxes.front();
    QVERIFY2(box.text.contains(QStringLiteral("4.9a")), qPrintable(box.text));
    QCOMPARE(box.title, app::applicationTitle());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The field read left GetDBVersion and the activation before the lists were opened.
    QVERIFY(form->DBInfoQuery.active());
    // The text is not read as far as it makes sense: 4.9a leaves the version at zero, not at 4.9.
    QCOMPARE(form->DBVersion, 0.0);
    QCOMPARE(form->statusText(),
             QStringLiteral("Connecting database: C:\\ORVANE\\Data\\CABDATA.MDB..."));
    QVERIFY(!form->FolderQuery.active());
    QVERIFY(!form->MailQuery.active());
    QVERIFY(!form->MailQuery2.active());
    QVERIFY(!form->TextQuery.active());
    // The label and the pane still hold their initial texts, which shows that the activation never
    // got as far as filling them.
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("Number of Messages"));
    QCOMPARE(form->MailTextRichEdit->toPlainText(), QStringLiteral("MailTextRichEdit"));
    // Exit still closes everything, the version query included.
    form->Quit();
    QVERIFY(!form->DBInfoQuery.active());
    QVERIFY(!form->CabDataDatabase.connected());
    QVERIFY(!form->isVisible());
}

// Supplies main() with a QApplication. The class is declared in this source file, so the output of
// moc has to be included after it.
QTEST_MAIN(OddValuesWindowTest)
#include "odd_values_window_test.moc"
