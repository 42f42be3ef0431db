#pragma once

// A text as the two text panes hold it. Qt lays out, paints and measures a block (a line of
// the text) as a whole: one line of megabytes (a base64 attachment without line ends, a page of
// HTML on one line) would hold the window for seconds on every paint, scroll, resize, wrap
// change or font step. So a pane holds a line longer than kPaneWholeLine characters as blocks of
// at most kPaneLine, each after the first marked as continuing the one before; the pane shows
// the whole line, and what is copied or dragged from it is the text without those breaks. Lines
// of a mail as people write them (a paragraph, a line of HTML) are far shorter than
// kPaneWholeLine and are shown exactly as they are.
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QString>

class QMimeData;
class QTextCursor;
class QTextDocument;

namespace app {

// The longest line a pane holds as one block, in UTF-16 units (laid out in some 15 ms).
inline constexpr qsizetype kPaneWholeLine = 16384;
// The longest block of a longer line.
inline constexpr qsizetype kPaneLine = 2048;

// Documents of up to this many characters keep each block's glyphs for painting.
inline constexpr int kPaneGlyphCache = 1 << 18;

// The layout of a pane's document. Qt shapes a block's text when it lays the block out and, its
// glyphs not kept, shapes it again on every paint: in a document of up to kPaneGlyphCache
// characters a block keeps them (a few dozen bytes a character for the blocks laid out).
class PaneLayout : public QPlainTextDocumentLayout {
  public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    QRectF blockBoundingRect(const QTextBlock& block) const override;
};

// An empty document of plain text with a PaneLayout.
QTextDocument* newPaneDocument(QObject* parent = nullptr);

// The text as the document of a pane (any thread; the document's own thread).
void setPaneText(QTextDocument& document, const QString& text);
// The text as the pane shows it (the pane's thread): setPlainText, long lines held as above.
void setPaneText(QPlainTextEdit& pane, const QString& text);

// The text of the selection of a document filled by setPaneText (its whole text for a cursor
// that selects all), without the breaks of long lines.
QString paneText(const QTextCursor& selection);
QString paneText(const QTextDocument& document);

// A read-only text pane whose copy and drag leave out the breaks of long lines.
class TextPane : public QPlainTextEdit {
  public:
    explicit TextPane(QWidget* parent = nullptr);

  protected:
    QMimeData* createMimeDataFromSelection() const override;
};

}  // namespace app
