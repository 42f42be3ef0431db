// File > Print... and Export as PDF...: the message as the display pane shows it, its subject as
// the document's title, read back with poppler's pdfinfo and pdftotext.
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "form_harness.h"

using namespace apptest;

namespace {

// Runs a poppler tool on a file; a tool that is missing skips the test, or fails it in CI.
QString poppler(const QString& tool, const QStringList& arguments, bool& missing) {
    // The caller must look at missing before using the result, because an absent tool and a tool
    // without output both give an empty string.
    missing = QStandardPaths::findExecutable(tool).isEmpty();
    if (missing)
        return {};
    QProcess p;
    p.start(tool, arguments);
    // Waits up to 30 seconds for the tool to end before its output is read.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A macro, because QFAIL and QSKIP return from the function they stand in, and because out has to
// be declared in the caller's scope. The flag's name is built from out, so one function can use it
// twice. The tool must be a string literal, as it is joined to the message, and arguments with a
// comma outside parentheses need a pair of their own.
#define POPPLER(out, tool, args)                                                 \
    bool missing_##out = false;                                                  \
    const QString out = poppler(QStringLiteral(tool), args, missing_##out);      \
    if (missing_##out) {                                                         \
        if (!qEnvironmentVariableIsEmpty("CI"))                                  \
            QFAIL(tool " is missing: scripts/deps installs it (poppler-utils)"); \
        QSKIP(tool " is missing: scripts/deps installs it (poppler-utils)");     \
    }

// The member order matters: odbc and prefix are in place before the window opens, and the window
// is destroyed before them. Message 101 is selected, so there is a message to print.
struct Browsing {
    Browsing() {
        prefix.write(storeAt());
        form = activatedForm();
        selectMessage(*form, 101);
    }
    NoOdbc odbc;
    StorePrefix prefix;
    std::unique_ptr<TForm1> form;
};

// A failed check or a skip returns only from this helper, so the tests call it as their last step.
void expectThePaneInThePdf(const TForm1& form, const QString& pdf) {
    POPPLER(info, "pdfinfo", QStringList{pdf});
    // MultilineOption lets ^ and $ match at the Title line inside the whole output, and " +" takes
    // the padding pdfinfo puts after the label.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Title: +会議のお知らせ$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    // The "-" sends the text to standard output, where poppler() reads it.
    POPPLER(text, "pdftotext", (QStringList{pdf, "-"}));
    // Normal level: the sender shown, the routing lines not.
    QVERIFY2(text.contains(QStringLiteral("From: sender101@example.co.jp")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("田中です。")));
    QVERIFY(!text.contains(QStringLiteral("Received:")));
    // The same sentence must stand in the pane, which ties the PDF to what the window shows.
    QVERIFY(form.MailTextRichEdit->toPlainText().contains(QStringLiteral("田中です。")));
}

}  // namespace

// Both ways out of the window are driven through their menu actions, with the file chooser or the
// modal runner replaced by a lambda. The resulting file is then read back by the same helper, so
// export and printing must meet the same expectations.
class PrintTest : public QObject {
    Q_OBJECT
  private slots:
    void exportAsPdfWritesTheShownMessage();
    void printGoesToThePrinterChosen();
    void cancellingWritesNothing();
};

void PrintTest::exportAsPdfWritesTheShownMessage() {
    Browsing b;
    testsupport::TempDir dir;
    const QString pdf = QString::fromStdString(dir.file("out.pdf"));
    std::vector<app::FileRequest> asked;
    // The lambda refers to locals of this test, so the earlier chooser is put back right after the
    // trigger, before a check can return.
    const app::FileChooser previous =
        app::setFileChooser([&](QWidget*, const app::FileRequest& request) {
            asked.push_back(request);
            return pdf;
        });
    b.form->miFExportPdf->trigger();
    app::setFileChooser(previous);
    QCOMPARE(asked.size(), std::size_t{1});
    // Tells a save request from the open request that File > Open makes.
    QVERIFY(asked[0].save);
    // The suggested name is the subject with .pdf added, placed in the home directory.
    QCOMPARE(asked[0].directory, QDir::home().filePath(QStringLiteral("会議のお知らせ.pdf")));
    QVERIFY(asked[0].filter.contains(QStringLiteral("*.pdf")));
    expectThePaneInThePdf(*b.form, pdf);
}

void PrintTest::printGoesToThePrinterChosen() {
    Browsing b;
    testsupport::TempDir dir;
    const QString pdf = QString::fromStdString(dir.file("printed.pdf"));
    // The print dialog's choice: a file in place of a printer.
    const app::ModalRunner previous = app::setModalRunner([&](QDialog& dialog) {
        // Any other dialog is rejected, so no PDF would be written and the checks at the end would
        // fail.
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        if (print == nullptr)
            return static_cast<int>(QDialog::Rejected);
        // Set before Accepted is returned, because the printing follows the dialog. QPrinter
        // writes PDF when the output file name ends in .pdf.
        print->printer()->setOutputFileName(pdf);
        return static_cast<int>(QDialog::Accepted);
    });
    QCOMPARE(b.form->miFPrint->shortcut(), QKeySequence(QKeySequence::Print));
    b.form->miFPrint->trigger();
    app::setModalRunner(previous);
    expectThePaneInThePdf(*b.form, pdf);
}

// Cancelling has two forms here: an empty path from the file chooser and Rejected from the print
// dialog.
void PrintTest::cancellingWritesNothing() {
    Browsing b;
    testsupport::TempDir dir;
    const app::FileChooser previousChooser =
        app::setFileChooser([](QWidget*, const app::FileRequest&) { return QString(); });
    const app::ModalRunner previousRunner =
        app::setModalRunner([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    b.form->miFExportPdf->trigger();
    b.form->miFPrint->trigger();
    app::setFileChooser(previousChooser);
    app::setModalRunner(previousRunner);
    QVERIFY(QDir(QString::fromStdString(dir.path())).isEmpty());
}

QTEST_MAIN(PrintTest)
#include "print_test.moc"
