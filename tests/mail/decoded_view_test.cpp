// The decoded view in the window, on a store written with `cabgen store`: the display pane,
// the raw pane, the grid, the Decode MIME item and saving an attachment.
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTest>

#include "app/decoded_view.h"
#include "app/form_harness.h"
#include "cases_store.h"
#include "display/header_filter.h"

using namespace apptest;

namespace {

// The store is written in the constructor body, when the prefix already exists, and before the
// form is activated, so the form opens on the finished cases. The form is declared last and so
// destroyed first, while the three members above it still live.
struct CasesWindow {
    CasesWindow() {
        mailtest::writeCasesStore(prefix.prefix().storePath());
        form = activatedForm();
    }
    NoOdbc odbc;
    StorePrefix prefix;
    BoxRecorder boxes;
    std::unique_ptr<TForm1> form;
};

// The pair goes first: with the lone CR replaced before it, "\r\n" would become two line ends and
// an empty line would follow each stored one.
QString rawPane(const std::string& stored) {
    return utf8(stored)
        .replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

bool hasLine(const QString& text, const std::string& line) {
    return text.split(QLatin1Char('\n')).contains(utf8(line));
}

// The text a grid cell shows, through the column's delegate.
QString shownCell(const TForm1& form, int row, int column) {
    const QModelIndex index = form.MailGrid->model()->index(row, column);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(form.MailGrid->itemDelegateForIndex(index));
    const QVariant value = index.data();
    return delegate ? delegate->displayText(value, QLocale()) : value.toString();
}

}  // namespace

// Each slot builds its own CasesWindow and with it a newly written store, so no slot relies on
// what another one did.
class DecodedViewTest : public QObject {
    Q_OBJECT
  private slots:
    void eachCaseReadsDecodedAndTheRawPaneKeepsTheStoredText();
    void decodeMimeOffShowsTodaysDisplayAndOnAgainDecodes();
    void gridShowsDecodedSubjectsAndSenders();
    void attachmentIsSavedOnlyWhereChosenUnderItsSafeName();
    void attachmentRowFollowsTheWindowSize();
};

void DecodedViewTest::eachCaseReadsDecodedAndTheRawPaneKeepsTheStoredText() {
    CasesWindow w;
    TForm1& form = *w.form;
    QVERIFY(form.DecodedView->miVDecodeMime->isChecked());
    const std::vector<mailtest::Case> cases = mailtest::cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const mailtest::Case& c = cases[i];
        // Message numbers start at 1 and follow the order of the cases: the case at index 6 is
        // message 7.
        selectMessage(form, static_cast<std::int64_t>(i) + 1);
        const QString shown = form.MailTextRichEdit->toPlainText();
        for (const std::string& line : c.shown)
            QVERIFY2(
                hasLine(shown, line),
                qPrintable(
                    QStringLiteral("%1: no line %2 in\n%3").arg(utf8(c.name), utf8(line), shown)));
        for (const std::string& text : c.hidden)
            QVERIFY2(!shown.contains(utf8(text)), c.name);
        QCOMPARE(form.TextDataRichEdit->toPlainText(), rawPane(c.stored));
        QCOMPARE(form.DecodedView->AttachmentBar->isVisible(), !c.attachments.empty());
        QCOMPARE(form.DecodedView->AttachmentList->count(), static_cast<int>(c.attachments.size()));
        if (!c.attachments.empty()) {
            // The name is compared without the size: "見積書.pdf (51 bytes)" is cut to "見積書.pdf".
            const QString name = utf8(c.attachments[0]).section(QStringLiteral(" ("), 0, 0);
            QVERIFY(form.DecodedView->AttachmentList->itemText(0).startsWith(name));
            // The row lies below the display pane, inside the place the pane had.
            const QRect pane = form.MailTextRichEdit->geometry();
            const QRect bar = form.DecodedView->AttachmentBar->geometry();
            // QRect::bottom() is top + height - 1, so the + 1 means that the row starts on the
            // very next pixel line, with no gap and no overlap.
            QCOMPARE(bar.top(), pane.bottom() + 1);
            QCOMPARE(bar.width(), pane.width());
        }
    }
    // A notice has no text: nothing is shown, decoded or not.
    selectMessage(form, 100);
    QCOMPARE(form.MailTextRichEdit->toPlainText(), QString());
    QVERIFY(!form.DecodedView->AttachmentBar->isVisible());
    // Back to a message without attachments: the pane has its whole place again.
    selectMessage(form, 7);
    QVERIFY(form.DecodedView->AttachmentBar->isVisible());
    selectMessage(form, 1);
    QVERIFY(!form.DecodedView->AttachmentBar->isVisible());
    // Without the row the display pane ends two pixels below the raw pane; the resize test counts
    // with the same 2.
    QCOMPARE(form.MailTextRichEdit->geometry().bottom(),
             form.TextDataRichEdit->geometry().bottom() + 2);
}

// The order of the switches matters: the All level is set while decoding is off and must still be
// in force when decoding comes back, which the Received line shows, since Normal hides it.
void DecodedViewTest::decodeMimeOffShowsTodaysDisplayAndOnAgainDecodes() {
    CasesWindow w;
    TForm1& form = *w.form;
    selectMessage(form, 1);
    QAction* item = form.DecodedView->miVDecodeMime;
    QCOMPARE(item->text(), QStringLiteral("&Decode MIME"));
    QVERIFY(form.miView->actions().contains(item));
    const QString decoded = form.MailTextRichEdit->toPlainText();
    // trigger() acts as a click on the menu item: it flips the check mark and emits triggered(),
    // which setChecked() would not.
    item->trigger();
    QVERIFY(!item->isChecked());
    const QString raw = form.TextDataRichEdit->toPlainText();
    QCOMPARE(form.MailTextRichEdit->toPlainText(), display::filterHeaders(raw, display::Normal));
    form.miVHeaderAll->trigger();
    QCOMPARE(form.MailTextRichEdit->toPlainText(), raw);
    item->trigger();
    QVERIFY(item->isChecked());
    QVERIFY(hasLine(form.MailTextRichEdit->toPlainText(),
                    "Received: from mx.example.jp by mail.example.jp"));
    form.miVHeaderNormal->trigger();
    QCOMPARE(form.MailTextRichEdit->toPlainText(), decoded);
    // Brief hides MIME-Version on the decoded lines as on the stored ones.
    form.miVHeaderSimple->trigger();
    QVERIFY(!form.MailTextRichEdit->toPlainText().contains(QStringLiteral("MIME-Version")));
    QVERIFY(hasLine(form.MailTextRichEdit->toPlainText(), "Subject: 会議のお知らせ"));
    QVERIFY(w.boxes.boxes.empty());
}

void DecodedViewTest::gridShowsDecodedSubjectsAndSenders() {
    CasesWindow w;
    TForm1& form = *w.form;
    const int row = rowOfDataNo(form, 1);
    QVERIFY(row >= 0);
    QCOMPARE(shownCell(form, row, 0), QStringLiteral("会議のお知らせ"));
    QCOMPARE(shownCell(form, row, 3), QStringLiteral("山田 太郎"));
    const int decodedRow = rowOfDataNo(form, 9);  // already decoded: shown as stored
    // The grid is expected to read 会議 at the end, while the display pane of the same message keeps
    // the encoded word as stored.
    QCOMPARE(shownCell(form, decodedRow, 0), QStringLiteral("会議の件 会議"));
    form.DecodedView->miVDecodeMime->trigger();
    QVERIFY(shownCell(form, row, 0).startsWith(QStringLiteral("=?ISO-2022-JP?B?")));
}

void DecodedViewTest::attachmentIsSavedOnlyWhereChosenUnderItsSafeName() {
    CasesWindow w;
    TForm1& form = *w.form;
    testsupport::TempDir out;
    QString offered;
    QString directory;
    QString chosen = QString::fromStdString(out.file("saved.pdf"));
    QStringList boxes;
    // Takes the place of running a dialog: a file dialog has its offer noted and then gets the
    // path in chosen, a message box has its text noted, and both count as accepted. The locals are
    // held by reference, so a later change of chosen steers the next save.
    const app::ModalRunner previous = app::setModalRunner([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            boxes << box->text();
        if (!files)
            return static_cast<int>(QDialog::Accepted);
        // Read before selectFile() below puts the test's own path in place of the offered one.
        offered = files->selectedFiles().value(0).section(QLatin1Char('/'), -1);
        directory = files->directory().absolutePath();
        files->selectFile(chosen);
        return static_cast<int>(QDialog::Accepted);
    });
    const std::vector<mailtest::Case> cases = mailtest::cases();
    std::size_t pdfCase = 0;
    // Stops at the first case with an attachment, index 6 and so message 7. The loop has no end
    // test: the list must hold at least one such case.
    while (cases[pdfCase].attachments.empty())
        ++pdfCase;
    selectMessage(form, static_cast<std::int64_t>(pdfCase) + 1);
    form.DecodedView->SaveAttachmentButton->click();
    QCOMPARE(offered, QStringLiteral("見積書.pdf"));
    QVERIFY(boxes.isEmpty());
    QVERIFY(directory !=
            QFileInfo(QString::fromStdString(w.prefix.prefix().storePath())).absolutePath());
    QFile saved(chosen);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().startsWith("%PDF-1.4\n"));
    // One file in the folder means that saving left no second or temporary file beside it.
    QCOMPARE(QDir(QString::fromStdString(out.path())).entryList(QDir::Files).size(), 1);
    // A file that cannot be written is said so, with its path.
    chosen = QString::fromStdString(out.file("no-such-folder/saved.pdf"));
    // The folder in the path does not exist, so the target cannot be opened. The first save gave
    // no box, so this one accounts for the single entry counted below.
    form.DecodedView->SaveAttachmentButton->click();
    app::setModalRunner(previous);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains(QStringLiteral("could not be saved")) &&
                 boxes[0].contains(QStringLiteral("no-such-folder")),
             qPrintable(boxes.value(0)));
    // With decoding off the stored text lists no attachments.
    form.DecodedView->miVDecodeMime->trigger();
    QVERIFY(!form.DecodedView->AttachmentBar->isVisible());
    QCOMPARE(form.MailTextRichEdit->geometry().height(),
             form.TextDataRichEdit->geometry().height() + 2);
}

void DecodedViewTest::attachmentRowFollowsTheWindowSize() {
    CasesWindow w;
    TForm1& form = *w.form;
    selectMessage(form, 7);
    QVERIFY(form.DecodedView->AttachmentBar->isVisible());
    // 24 pixels less is the height the pane had with the row: the row must still move.
    for (const auto& [dw, dh] : {std::pair(0, -24), std::pair(7, 50), std::pair(0, -10)}) {
        form.resize(form.width() + dw, form.height() + dh);
        // Lets pending resize and layout events run, so that the geometry read below is the new
        // one.
        QCoreApplication::processEvents();
        const QRect raw = form.TextDataRichEdit->geometry();
        const QRect pane = form.MailTextRichEdit->geometry();
        const QRect bar = form.DecodedView->AttachmentBar->geometry();
        QCOMPARE(bar.top(), pane.bottom() + 1);
        QCOMPARE(bar.bottom(), raw.bottom() + 2);
        QCOMPARE(bar.width(), pane.width());
    }
}

// QTEST_MAIN supplies a main() with a QApplication, which the widgets need. The Q_OBJECT class is
// declared in this .cpp, so its moc file has to be included here as well.
QTEST_MAIN(DecodedViewTest)
#include "decoded_view_test.moc"
