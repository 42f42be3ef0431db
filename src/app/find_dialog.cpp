/*
 * Shows a search over the mail store: a field for the query, a table of hits with marked excerpts,
 * and a status line. The dialog parses the text and passes the query to a search callback, then
 * moves the hits and the query into the model. The model builds excerpts on demand through a
 * second callback and keeps them until the next result, and the delegate paints them from the
 * display text and the marks. Choosing a row passes its hit to a third callback, whose answer is a
 * problem to show or an empty string.
 */
#include "app/find_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPoint>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/cell_text.h"
#include "app/guard.h"
#include "app/translation.h"

namespace app {
namespace {

// The size is passed along, so a NUL byte inside the text does not end it early.
QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A query's complaint in the window's language (the search library words it in English).
QString queryErrorText(const std::string& message) {
    // The patterns repeat the search library's wording and are anchored at both ends. If that
    // wording changes, the match fails and the message is shown as it came.
    static const QRegularExpression unread(
        QStringLiteral("^unread: takes yes or no, not \"(.*)\"$"));
    static const QRegularExpression day(
        QStringLiteral("^(\\w+): takes a date as YYYY-MM-DD, not \"(.*)\"$"));
    const QString text = fromUtf8(message);
    if (const auto m = unread.match(text); m.hasMatch())
        return uiText("unread: takes yes or no, not \"%1\"").arg(m.captured(1));
    // The two-argument arg() fills both places in one pass, so a "%2" typed by the user and caught
    // in the first text is not taken for a placeholder.
    if (const auto m = day.match(text); m.hasMatch())
        return uiText("%1: takes a date as YYYY-MM-DD, not \"%2\"")
            .arg(m.captured(1), m.captured(2));
    return text;
}

// The QString position of a byte offset of UTF-8 text.
int positionOf(const std::string& utf8, std::size_t offset) {
    // Converts the bytes before the offset and counts the UTF-16 units they make. In "né b" the b
    // is at byte 4, as é takes two bytes, and at position 3. The offset must fall between
    // characters, or the cut one is decoded as a replacement.
    return static_cast<int>(fromUtf8(utf8.substr(0, offset)).size());
}

}  // namespace

SearchResultModel::SearchResultModel(TextOf textOf, QObject* parent)
    : QAbstractTableModel(parent), textOf_(std::move(textOf)) {}

// Hits, query and excerpt slots change together inside one model reset, so a view never sees rows
// of one search with excerpts of another. Each hit gets an empty slot, which keeps excerpts_ as
// long as hits_.
void SearchResultModel::setResult(std::vector<search::Hit> hits, search::Query query) {
    beginResetModel();
    hits_ = std::move(hits);
    query_ = std::move(query);
    excerpts_.assign(hits_.size(), std::nullopt);
    endResetModel();
}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

int SearchResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Fills the row's slot on the first request and returns the stored excerpt afterwards; excerpts_
// is mutable because data() is const. The row must be in range. The reference lasts until the next
// setResult().
const search::Excerpt& SearchResultModel::excerpt(int row) const {
    auto& slot = excerpts_[static_cast<std::size_t>(row)];
    if (!slot) {
        std::string text;
        try {
            text = textOf_ ? textOf_(hit(row)) : std::string();
        } catch (const std::exception&) {
            // A text that cannot be read now shows no excerpt; the row stays.
        }
        // A failed read leaves the text empty, and the excerpt made from it is stored as well. The
        // text is therefore not read again each time the row is painted, but only after a new
        // search.
        slot = search::makeExcerpt(text, query_);
    }
    return *slot;
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
    // hit() and excerpt() index their vectors unchecked, so rows out of range must be stopped
    // here.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const search::Hit& h = hit(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case FolderColumn:
                return fromUtf8(h.folderName);
            case SubjectColumn:
                return fromUtf8(h.subject);
            case SenderColumn:
                return fromUtf8(h.sender);
            case DateColumn:
                // A hit without a time shows an empty cell instead of whatever h.time holds.
                return h.hasTime ? cellText(store::Value(store::DateTime{h.time})) : QString();
            case TextColumn:
                return fromUtf8(excerpt(index.row()).text);
        }
    }
    if (role == MarksRole && index.column() == TextColumn) {
        const search::Excerpt& e = excerpt(index.row());
        QVariantList marks;
        // The excerpt's marks are byte offsets into UTF-8, while the delegate cuts a QString, so
        // both ends are converted.
        for (const auto& [b, x] : e.marks)
            marks.push_back(QPoint(positionOf(e.text, b), positionOf(e.text, x)));
        return marks;
    }
    return {};
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
        case FolderColumn:
            return uiText("Folder");
        case SubjectColumn:
            return uiText("Subject");
        case SenderColumn:
            return uiText("Sender");
        case DateColumn:
            return uiText("Date");
        case TextColumn:
            return uiText("Text");
    }
    return {};
}

// Paints in two passes: the style draws the cell without its text, then a small HTML document with
// the marked words is drawn in the text area.
void ExcerptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Without this the style would draw the plain text beneath the marked one. Background,
    // selection and focus are still drawn.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    QString html;
    int at = 0;
    for (const QVariant& v : index.data(SearchResultModel::MarksRole).toList()) {
        const QPoint m = v.toPoint();
        // Skips a mark that starts before the end of the last one used or runs past the text. With
        // marks (0,4) and (2,6), at is 4 after the first, so the second is dropped and no letters
        // appear twice.
        if (m.x() < at || m.y() > text.size())
            continue;
        // Each piece is escaped after it is cut. Escaping the whole text first would turn "&" into
        // "&amp;" and shift the positions of the marks behind it; not escaping would let mail text
        // act as HTML.
        html += text.mid(at, m.x() - at).toHtmlEscaped();
        html += QStringLiteral("<b style=\"background-color:#ffe680;color:#000\">") +
                text.mid(m.x(), m.y() - m.x()).toHtmlEscaped() + QStringLiteral("</b>");
        at = m.y();
    }
    html += text.mid(at).toHtmlEscaped();
    QTextDocument doc;
    doc.setDefaultFont(opt.font);
    doc.setDocumentMargin(0);
    // HTML would otherwise fold runs of spaces and wrap the line at them.
    doc.setHtml(QStringLiteral("<span style=\"white-space:pre\">") + html +
                QStringLiteral("</span>"));
    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // The painter is shared with the other cells, so the shift and the clip must be undone after
    // drawing.
    painter->save();
    painter->translate(r.topLeft());
    // The clip is given in the shifted coordinates: a text area at (300,40) of 200 by 18 becomes
    // (0,0) of 200 by 18. It keeps a long excerpt inside its cell.
    painter->setClipRect(r.translated(-r.topLeft()));
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The document does not know about the selection, so its text colour is chosen here. Marked
    // words keep the black set in their own style.
    ctx.palette.setColor(QPalette::Text, opt.palette.color(opt.state & QStyle::State_Selected
                                                               ? QPalette::HighlightedText
                                                               : QPalette::Text));
    doc.documentLayout()->draw(painter, ctx);
    painter->restore();
}

FindInStoreDialog::FindInStoreDialog(Search search, SearchResultModel::TextOf textOf, Choose choose,
                                     QWidget* parent)
    : QDialog(parent), search_(std::move(search)), choose_(std::move(choose)) {
    setObjectName(QStringLiteral("FindInStoreDialog"));
    setWindowTitle(uiText("Find in Mail Store"));
    SearchEdit = new QLineEdit(this);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setAccessibleName(uiText("Search for"));
    SearchEdit->setPlaceholderText(
        uiText("Words, \"a phrase\", from:, subject:, folder:, unread:yes, after:/before:"
               "YYYY-MM-DD"));
    SearchEdit->setClearButtonEnabled(true);
    FindButton = new QPushButton(uiText("&Find"), this);
    FindButton->setObjectName(QStringLiteral("FindButton"));
    FindButton->setDefault(true);
    ResultList = new QTreeView(this);
    ResultList->setObjectName(QStringLiteral("ResultList"));
    ResultList->setAccessibleName(uiText("Messages found"));
    ResultList->setRootIsDecorated(false);
    // The view takes one height for all rows. Measuring rows one by one would ask for their text,
    // and so build excerpts for rows out of sight.
    ResultList->setUniformRowHeights(true);
    ResultList->setAllColumnsShowFocus(true);
    ResultList->setItemDelegateForColumn(SearchResultModel::TextColumn,
                                         new ExcerptDelegate(ResultList));
    model_ = new SearchResultModel(std::move(textOf), this);
    ResultList->setModel(model_);
    ResultList->header()->resizeSection(SearchResultModel::FolderColumn, 90);
    ResultList->header()->resizeSection(SearchResultModel::SubjectColumn, 200);
    ResultList->header()->resizeSection(SearchResultModel::SenderColumn, 120);
    ResultList->header()->resizeSection(SearchResultModel::DateColumn, 130);
    SearchStatus = new QLabel(this);
    SearchStatus->setObjectName(QStringLiteral("SearchStatus"));
    // The status can hold words from the query or a folder name, which a label would otherwise
    // render as rich text when they look like HTML.
    SearchStatus->setTextFormat(Qt::PlainText);
    GoButton = new QPushButton(uiText("&Go to Message"), this);
    GoButton->setObjectName(QStringLiteral("GoButton"));
    // In a dialog an auto-default button becomes the default when it gets the focus; turning this
    // off leaves that role to Find.
    GoButton->setAutoDefault(false);
    auto* close = new QPushButton(uiText("Close"), this);
    close->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(SearchEdit, 1);
    top->addWidget(FindButton);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(SearchStatus, 1);
    bottom->addWidget(GoButton);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ResultList, 1);
    layout->addLayout(bottom);
    resize(820, 420);

    connect(FindButton, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { runSearch(); }); });
    connect(SearchEdit, &QLineEdit::returnPressed, this,
            [this] { runGuarded(this, [this] { runSearch(); }); });
    connect(ResultList, &QTreeView::activated, this,
            [this] { runGuarded(this, [this] { chooseCurrent(); }); });
    connect(GoButton, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { chooseCurrent(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

// Parses the field, runs the search and fills the list. Just QueryError is handled here; whatever
// search_ throws goes on to the caller, before the model is touched.
void FindInStoreDialog::runSearch() {
    search::Query query;
    try {
        query = search::parseQuery(SearchEdit->text().toStdString());
    } catch (const search::QueryError& e) {
        // A query that cannot be parsed leaves the earlier results in the list.
        SearchStatus->setText(queryErrorText(e.message));
        return;
    }
    if (query.empty()) {
        // An empty query clears the list instead of searching for everything.
        model_->setResult({}, {});
        SearchStatus->setText(uiText("Type what to look for."));
        return;
    }
    search::SearchResult result = search_(query);
    // Must be read before the hits are moved out of the result on the next line.
    const bool any = !result.hits.empty();
    model_->setResult(std::move(result.hits), std::move(query));
    // Comes after setResult(), because showCount() takes the number of listed rows from the model.
    // Of the result it reads the totals and flags, which the move of the hits left alone.
    showCount(result);
    // The model reset dropped the current row, so the first hit is made current and Go to Message
    // works at once.
    if (any)
        ResultList->setCurrentIndex(model_->index(0, 0));
}

// Joins up to three parts: the count, a note when fewer are listed than found, and a note when the
// index is incomplete. With 2000 rows and a total of 5321 it reads "5321 messages found. The
// newest 2000 are listed."
void FindInStoreDialog::showCount(const search::SearchResult& result) {
    const int n = model_->rowCount();
    QString text = result.moreThanTotal ? uiText("More than %1 messages found.").arg(n)
                   : result.total == 1  ? uiText("1 message found.")
                                        : uiText("%1 messages found.").arg(result.total);
    if (result.total > n)
        text += uiText(" The newest %1 are listed.").arg(n);
    if (!result.complete) {
        // The total is -1 until the first progress report, and the note then goes without numbers.
        text += indexedTotal_ > 0 ? uiText(
                                        " The index is still being built (%1 of %2 messages); "
                                        "these are the messages indexed so far.")
                                        .arg(indexedDone_)
                                        .arg(indexedTotal_)
                                  : uiText(
                                        " The index is still being built; these are the "
                                        "messages indexed so far.");
    }
    SearchStatus->setText(text);
}

// An empty answer from choose_ means success. The dialog stays open either way, so another result
// can be chosen.
void FindInStoreDialog::chooseCurrent() {
    const QModelIndex current = ResultList->currentIndex();
    if (!current.isValid())
        return;
    const QString problem = choose_(model_->hit(current.row()));
    if (!problem.isEmpty())
        SearchStatus->setText(problem);
}

// Stores the numbers for the next showCount(); a status already on display does not change.
void FindInStoreDialog::setIndexProgress(qint64 done, qint64 total) {
    indexedDone_ = done;
    indexedTotal_ = total;
}

}  // namespace app
