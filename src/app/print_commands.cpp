// TForm1: File > Print... and Export as PDF..., the current message as the display pane shows it.
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

#include "app/main_form.h"
#include "app/modal.h"
#include "app/text_panes.h"
#include "app/translation.h"
#include "app/wait_cursor.h"
#include "store/query.h"
#include "store/schema.h"

namespace {

QString subjectOf(const store::Query& mails) {
    if (!mails.active() || mails.recNo() < 0)
        return {};
    return QString::fromStdString(mails.fieldAsText(std::string(store::schema::kDataTitle)));
}

}  // namespace

QString TForm1::documentTitle() const {
    const QString subject = subjectOf(MailQuery);
    return subject.isEmpty() ? windowTitle() : subject;
}

void TForm1::printTo(QPrinter& printer) {
    const app::WaitCursor wait;
    printer.setDocName(documentTitle());
    printer.setCreator(windowTitle());
    // The whole text of a long message that is still loading.
    TextPanes->finish();
    MailTextRichEdit->print(&printer);
}

void TForm1::miFPrintClick() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    dialog.setWindowTitle(app::uiText("Print"));
    if (app::execModal(dialog) == QDialog::Accepted)
        printTo(printer);
}

void TForm1::miFExportPdfClick() {
    // A file name from the subject, with the signs a file name cannot hold left out.
    QString name = documentTitle();
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")),
                 QStringLiteral(" "));
    name = name.simplified().left(100);
    const QString path = app::chooseFile(
        this, {app::uiText("Export as PDF"), QDir::home().filePath(name + QStringLiteral(".pdf")),
               app::uiText("PDF documents (*.pdf)"), true});
    if (path.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printTo(printer);
}
