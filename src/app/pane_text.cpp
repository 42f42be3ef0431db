#include "app/pane_text.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <vector>

namespace app {
namespace {

// The user state of a block that continues the line of the block before it.
constexpr int kContinues = 1;

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Where the piece of a long line that begins at start ends (lineEnd: the line's end): at most
// kPaneLine units on, after a space or tab in the piece's last eighth when it has one, never
// inside a surrogate pair or before a combining mark.
qsizetype pieceEnd(const QString& text, qsizetype start, qsizetype lineEnd) {
    const qsizetype end = start + kPaneLine;
    if (end >= lineEnd)
        return lineEnd;
    for (qsizetype i = end; i > end - kPaneLine / 8; --i)
        if (isBlank(text[i - 1]))
            return i;
    qsizetype cut = end;
    while (cut > start + 1 && (text[cut].isLowSurrogate() || text[cut].isMark()))
        --cut;
    return cut;
}

struct Pieces {
    QString text;                       // the text with its long lines broken
    std::vector<qsizetype> continuing;  // where each block that continues a line begins
};

Pieces pieces(const QString& text) {
    const auto lineEnd = [&](qsizetype from) {
        const qsizetype n = text.indexOf(QLatin1Char('\n'), from);
        return n < 0 ? text.size() : n;
    };
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = lineEnd(from);
        if (end - from > kPaneWholeLine)
            break;
        if (end == text.size())
            return {text, {}};  // no long line: the text as it is
        from = end + 1;
    }
    Pieces p;
    p.text.reserve(text.size() + text.size() / kPaneLine + 1);
    for (from = 0;;) {
        const qsizetype end = lineEnd(from);
        if (end - from <= kPaneWholeLine) {
            p.text.append(QStringView(text).sliced(from, end - from));
            if (end == text.size())
                return p;
            p.text.append(QLatin1Char('\n'));
            from = end + 1;
            continue;
        }
        for (qsizetype start = from;;) {
            const qsizetype cut = pieceEnd(text, start, end);
            p.text.append(QStringView(text).sliced(start, cut - start));
            if (cut == end)
                break;
            p.text.append(QLatin1Char('\n'));
            p.continuing.push_back(p.text.size());
            start = cut;
        }
        if (end == text.size())
            return p;
        p.text.append(QLatin1Char('\n'));
        from = end + 1;
    }
}

void markContinuing(const QTextDocument& document, const std::vector<qsizetype>& continuing) {
    for (const qsizetype position : continuing) {
        QTextBlock block = document.findBlock(static_cast<int>(position));
        if (block.position() == position)
            block.setUserState(kContinues);
    }
}

}  // namespace

QRectF PaneLayout::blockBoundingRect(const QTextBlock& block) const {
    // Before the block's first layout, which shapes its text.
    if (block.isValid() && document()->characterCount() <= kPaneGlyphCache) {
        QTextLayout* const layout = block.layout();
        if (!layout->cacheEnabled())
            layout->setCacheEnabled(true);
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

QTextDocument* newPaneDocument(QObject* parent) {
    auto* document = new QTextDocument(parent);
    document->setDocumentLayout(new PaneLayout(document));
    return document;
}

void setPaneText(QTextDocument& document, const QString& text) {
    const Pieces p = pieces(text);
    document.setPlainText(p.text);
    markContinuing(document, p.continuing);
}

void setPaneText(QPlainTextEdit& pane, const QString& text) {
    const Pieces p = pieces(text);
    pane.setPlainText(p.text);
    markContinuing(*pane.document(), p.continuing);
}

QString paneText(const QTextCursor& selection) {
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    QString text;
    for (QTextBlock block = selection.document()->findBlock(from);
         block.isValid() && block.position() <= to; block = block.next()) {
        // The line break before the block, when it is selected and the text's own.
        if (block.position() > from && block.userState() != kContinues)
            text += QLatin1Char('\n');
        const int begin = std::max(from, block.position()) - block.position();
        const int end = std::min(to, block.position() + block.length() - 1) - block.position();
        text += QStringView(block.text()).sliced(begin, end - begin);
    }
    return text;
}

QString paneText(const QTextDocument& document) {
    QTextCursor all(const_cast<QTextDocument*>(&document));
    all.select(QTextCursor::Document);
    return paneText(all);
}

TextPane::TextPane(QWidget* parent) : QPlainTextEdit(parent) {
    setDocument(newPaneDocument(this));
}

QMimeData* TextPane::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    bool broken = false;
    for (QTextBlock block = document()->findBlock(selection.selectionStart()).next();
         block.isValid() && block.position() <= selection.selectionEnd(); block = block.next())
        if (block.userState() == kContinues) {
            broken = true;
            break;
        }
    if (!broken)
        return QPlainTextEdit::createMimeDataFromSelection();
    // Plain text as the pane would give it otherwise (QTextDocument::toPlainText).
    QString text = paneText(selection);
    for (QChar& c : text) {
        if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
        else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
                 c.unicode() == 0xfdd0 || c.unicode() == 0xfdd1)
            c = QLatin1Char('\n');
    }
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

}  // namespace app
