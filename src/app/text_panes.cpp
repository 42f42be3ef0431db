#include "app/text_panes.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "app/decoded_view.h"
#include "app/main_form.h"
#include "app/pane_text.h"
#include "app/translation.h"
#include "display/header_filter.h"

namespace app {
namespace {

// The stored text as the panes show it: line breaks as "\n".
QString paneText(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// What a pane's document takes from the pane: read on the window's thread.
struct DocumentLook {
    explicit DocumentLook(const QPlainTextEdit& pane)
        : font(pane.document()->defaultFont()),
          option(pane.document()->defaultTextOption()),
          margin(pane.document()->documentMargin()) {}
    QFont font;
    QTextOption option;
    qreal margin;
};

// The name of a long text's document (that a pane leaves for an empty one).
const QString kLongDocument = QStringLiteral("LongTextDocument");

// An empty document of plain text with the look of a pane's, and its layout.
QTextDocument* emptyDocument(const DocumentLook& look) {
    QTextDocument* const document = newPaneDocument();
    document->setDefaultFont(look.font);
    document->setDefaultTextOption(look.option);
    document->setDocumentMargin(look.margin);
    return document;
}

// A document of plain text as a pane's own would hold it, made on the calling thread. Each
// block's layout is made here too: the pane's first look at a new document
// (QPlainTextEdit::setDocument) visits every block's, which took the window's thread some 50 ms
// for a text of 200,000 lines when it made them.
std::unique_ptr<QTextDocument> makeDocument(const QString& text, const DocumentLook& look) {
    std::unique_ptr<QTextDocument> document(emptyDocument(look));
    document->setObjectName(kLongDocument);
    setPaneText(*document, text);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout();
    return document;
}

}  // namespace

struct TextPanes::Job {
    Job(std::shared_ptr<const std::string> s, QString r, bool d, int l, const TForm1& form)
        : stored(std::move(s)),
          raw(std::move(r)),
          decode(d),
          level(l),
          rawLook(*form.TextDataRichEdit),
          shownLook(*form.MailTextRichEdit),
          owner(QThread::currentThread()) {}
    ~Job() {
        // Documents made but never shown go on their own thread (this may be the other one).
        for (QTextDocument* document : {rawDocument, shownDocument})
            if (document)
                document->deleteLater();
    }

    // The work of the other thread. raw is given, or made (with its document) from stored.
    // Documents of a loading cancelled meanwhile are freed here, not on the window's thread.
    void run() {
        std::unique_ptr<QTextDocument> madeRaw;
        if (raw.isNull()) {
            raw = paneText(*stored);
            if (cancelled)
                return;
            madeRaw = makeDocument(raw, rawLook);
        }
        if (cancelled)
            return;
        QString source = raw;
        if (decode) {
            decoding = DecodedView::decode(raw);
            source = decoding.display;
        }
        if (cancelled)
            return;
        std::unique_ptr<QTextDocument> madeShown =
            makeDocument(display::filterHeaders(source, level), shownLook);
        if (cancelled)
            return;
        for (QTextDocument* document : {madeRaw.get(), madeShown.get()})
            if (document)
                document->moveToThread(owner);
        rawDocument = madeRaw.release();
        shownDocument = madeShown.release();
    }

    const std::shared_ptr<const std::string> stored;
    QString raw;
    const bool decode;
    const int level;
    const DocumentLook rawLook, shownLook;
    QThread* const owner;
    std::atomic<bool> cancelled = false;
    // Made by run().
    QTextDocument* rawDocument = nullptr;
    QTextDocument* shownDocument = nullptr;
    DecodedView::Decoding decoding;
    // Set when run() has returned.
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
};

TextPanes::TextPanes(TForm1& form) : QObject(&form), form_(form) {
    pool_.setMaxThreadCount(2);
    disposer_.setObjectName(QStringLiteral("TextPanes disposer"));
    disposer_.start(QThread::LowPriority);
}

TextPanes::~TextPanes() {
    if (job_)
        job_->cancelled = true;
    pool_.waitForDone();
    // The documents handed over are freed before the thread ends.
    disposer_.quit();
    disposer_.wait();
}

void TextPanes::setStored(std::string stored) {
    if (job_) {
        job_->cancelled = true;
        job_.reset();
    }
    if (stored.size() < kLongText) {
        stored_.reset();
        form_.MailTextRichEdit->setPlaceholderText(QString());
        // The pane renders some characters otherwise (U+2028 as a line break, U+00A0 as a
        // space): the header filter reads the text as stored.
        form_.rawText_ = paneText(stored);
        // A long text's documents go first: emptying them here would take as long as filling.
        release(form_.TextDataRichEdit);
        release(form_.MailTextRichEdit);
        setPaneText(*form_.TextDataRichEdit, form_.rawText_);
        return;
    }
    stored_ = std::make_shared<const std::string>(std::move(stored));
    form_.rawText_.clear();
    release(form_.TextDataRichEdit);
    form_.TextDataRichEdit->clear();
    start(true);
}

bool TextPanes::filterLong() {
    if (!stored_)
        return false;
    // A loading under way at the same level and decoding goes on; any other starts afresh.
    if (job_ && job_->decode == form_.DecodedView->decoding() && job_->level == form_.HeaderLevel)
        return true;
    const bool withRaw = job_ ? job_->raw.isNull() : false;
    if (job_) {
        job_->cancelled = true;
        job_.reset();
    }
    start(withRaw);
    return true;
}

void TextPanes::start(bool withRaw) {
    job_ = std::make_shared<Job>(stored_, withRaw ? QString() : form_.rawText_,
                                 form_.DecodedView->decoding(), form_.HeaderLevel, form_);
    // Until the text is there: an empty pane that says so, no attachments of another message.
    form_.MailTextRichEdit->setPlaceholderText(uiText("Loading…"));
    release(form_.MailTextRichEdit);
    form_.MailTextRichEdit->clear();
    form_.DecodedView->adopt({});
    const std::shared_ptr<Job> job = job_;
    pool_.start([this, job] {
        job->run();
        {
            const std::lock_guard lock(job->mutex);
            job->done = true;
        }
        job->doneChanged.notify_all();
        QMetaObject::invokeMethod(
            this, [this, job] { adopt(job); }, Qt::QueuedConnection);
    });
}

void TextPanes::finish() {
    const std::shared_ptr<Job> job = job_;
    if (!job)
        return;
    {
        std::unique_lock lock(job->mutex);
        job->doneChanged.wait(lock, [&] { return job->done; });
    }
    adopt(job);
}

void TextPanes::adopt(const std::shared_ptr<Job>& job) {
    if (job != job_)
        return;  // left for another text, or shown already
    job_.reset();
    if (job->rawDocument) {
        form_.rawText_ = job->raw;
        place(form_.TextDataRichEdit, std::exchange(job->rawDocument, nullptr));
    }
    if (job->decode)
        form_.DecodedView->adopt(std::move(job->decoding));
    else
        form_.DecodedView->filterSource(form_.rawText_);
    form_.MailTextRichEdit->setPlaceholderText(QString());
    place(form_.MailTextRichEdit, std::exchange(job->shownDocument, nullptr));
}

void TextPanes::place(QPlainTextEdit* pane, QTextDocument* document) {
    // A child of the pane, so that it goes with the pane; the pane's own document (a child of
    // its inner control) the pane frees itself when another takes its place.
    QTextDocument* const left = pane->document();
    const bool placed = left->parent() == pane;  // else gone with setDocument
    // A vertical scroll bar that appears once the document is in narrows the viewport, and the
    // pane then lays out every block again (some 30 ms for 200,000 lines). A text of more lines
    // than the screen shows needs the bar at any size of the pane: it is there beforehand, while
    // the pane is still empty.
    const int screenLines =
        pane->screen()->geometry().height() / std::max(1, pane->fontMetrics().lineSpacing());
    if (document->blockCount() > screenLines)
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    document->setParent(pane);
    pane->setDocument(document);
    if (placed)
        dispose(left);
    // Settings changed while the document was made (the font, wrapping) hold for it too.
    if (document->defaultFont() != pane->font())
        document->setDefaultFont(pane->font());
    pane->horizontalScrollBar()->setValue(0);
    pane->verticalScrollBar()->setValue(0);
}

void TextPanes::release(QPlainTextEdit* pane) {
    QTextDocument* const left = pane->document();
    if (left->objectName() != kLongDocument)
        return;
    QTextDocument* const document = emptyDocument(DocumentLook(*pane));
    document->setParent(pane);
    pane->setDocument(document);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    dispose(left);
}

void TextPanes::dispose(QTextDocument* document) {
    document->setParent(nullptr);
    document->moveToThread(&disposer_);
    document->deleteLater();
}

}  // namespace app
