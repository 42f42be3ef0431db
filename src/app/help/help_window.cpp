/*
 * Shows one help file in a window of its own. showFile reads the whole file into memory, decides
 * from its suffix and first bytes whether it is HTML, and then gives the browser either a source
 * URL or text decoded here. A load that fails ends in showFailure, which writes the reason into
 * the same browser, so file_ and failed_ describe the latest call of showFile.
 */
#include "app/help/help_window.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "app/translation.h"

namespace app {

namespace {

// An HTML file announces itself in its first bytes; the suffix counts too, for a
// fragment without a doctype.
bool looksLikeHtml(const QString& path, const QByteArray& data) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"html" || suffix == u"htm")
        return true;
    QByteArray head = data.left(1024);
    // The byte order mark is cut off first: trimmed() does not remove it, and the tests for a
    // leading tag would miss.
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.mid(3);
    head = head.trimmed().toLower();
    if (head.startsWith("<!doctype html") || head.startsWith("<html"))
        return true;
    // The "<" must come first, so plain text that merely mentions a tag further on stays plain
    // text.
    return head.startsWith('<') && Qt::mightBeRichText(QString::fromUtf8(head));
}

// Plain text is taken as UTF-8 when it is valid UTF-8, otherwise as the Japanese Windows
// code page that older help texts use.
QString decodePlainText(const QByteArray& data) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder works only when its result is converted to QString, so hasError() means
    // something only after this assignment; with auto the decoding would still be pending.
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp932("windows-31j");
    if (cp932.isValid())
        return cp932(data);
    // Without that code page in Qt's build, Latin-1 gives each byte a character and cannot fail.
    return QString::fromLatin1(data);
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      browser_(new QTextBrowser(this)),
      closeButton_(new QPushButton(uiText("&Close"), this)) {
    setObjectName(QStringLiteral("HelpWindow"));
    setAccessibleName(uiText("Help"));
    // The help window never keeps the program alive once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    browser_->setObjectName(QStringLiteral("HelpText"));
    browser_->setAccessibleName(uiText("Help text"));
    browser_->setOpenExternalLinks(true);
    closeButton_->setObjectName(QStringLiteral("HelpCloseButton"));
    closeButton_->setAccessibleName(uiText("Close help"));
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_, 1);
    layout->addLayout(buttons);

    setWindowTitle(uiText("Help"));
    resize(640, 560);
}

bool HelpWindow::showFile(const QString& path) {
    // Stored before the first check, because showFailure names the file from file_.
    file_ = path;
    failed_ = false;
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        showFailure(uiText("it is a directory"));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        showFailure(file.errorString());
        return false;
    }
    // Checked before reading, so an oversized file never fills memory; one of exactly maxFileSize
    // still loads.
    if (file.size() > maxFileSize) {
        showFailure(uiText("it is larger than %1 MiB").arg(maxFileSize / (1024 * 1024)));
        return false;
    }
    const QByteArray data = file.readAll();
    // readAll() does not report a failure in its result, so the error state is asked, lest a
    // truncated text be shown as complete.
    if (file.error() != QFileDevice::NoError) {
        showFailure(file.errorString());
        return false;
    }
    file.close();

    if (looksLikeHtml(path, data)) {
        // Through setSource, so that links to the file's own anchors and Back work.
        browser_->clearHistory();
        browser_->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()),
                            QTextDocument::HtmlResource);
    } else {
        browser_->clearHistory();
        // The empty source keeps the browser from still naming an HTML file shown earlier.
        browser_->setSource(QUrl());
        browser_->setPlainText(decodePlainText(data));
    }
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? uiText("Help - %1").arg(QFileInfo(path).fileName()) : title);
    return true;
}

QString HelpWindow::shownText() const {
    return browser_->toPlainText();
}

void HelpWindow::showFailure(const QString& reason) {
    failed_ = true;
    browser_->clearHistory();
    browser_->setSource(QUrl());
    // Both values go into one arg() call, so a "%2" within the path is not taken for the reason's
    // place.
    browser_->setPlainText(uiText("Cannot open the help file %1: %2.").arg(file_, reason));
    setWindowTitle(uiText("Help"));
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace app
