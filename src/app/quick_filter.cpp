/*
 * Narrows the message grid to the rows whose folded text contains the folded needle. Typing leads
 * to apply, which stores the needle and hands the grid's model a predicate that calls accepts with
 * a row number of the query's result. The texts compared are kept in folded_, which fold builds
 * when the field is opened or when accepts finds them out of date: after a new result, or when
 * decoding has been switched since. Closing the field empties it, and so takes the filter off by
 * the same path as typing.
 */
#include "app/quick_filter.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>

#include "app/decoded_view.h"
#include "app/main_form.h"
#include "app/translation.h"
#include "mail/mime_message.h"
#include "search/text_match.h"
#include "store/query.h"
#include "store/schema.h"

namespace app {

namespace {

constexpr int kFieldHeight = 22;

}  // namespace

QuickFilter::QuickFilter(TForm1& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("QuickFilter"));
    QuickFilterEdit = new QLineEdit(form.ClientPanel);
    QuickFilterEdit->setObjectName(QStringLiteral("QuickFilterEdit"));
    QuickFilterEdit->setAccessibleName(uiText("Filter messages"));
    QuickFilterEdit->setPlaceholderText(uiText("Filter by subject or sender"));
    QuickFilterEdit->setClearButtonEnabled(true);
    QuickFilterEdit->hide();
    QuickFilterEdit->installEventFilter(this);
    form.ClientPanel->place(QuickFilterEdit, {0, 32, 632, kFieldHeight},
                            Anchor::Left | Anchor::Top | Anchor::Right);
    connect(QuickFilterEdit, &QLineEdit::textChanged, this, &QuickFilter::apply);

    // The action is put in no menu here; adding it to the form is what lets its shortcut work in
    // that window.
    auto* find = new QAction(&form);
    find->setObjectName(QStringLiteral("miQuickFilter"));
    find->setShortcut(QKeySequence::Find);
    form.addAction(find);
    connect(find, &QAction::triggered, this, &QuickFilter::open);

    // New rows: their folded texts are made again on the next use.
    connect(form.MailGrid->gridModel(), &GridModel::resultChanged, this, [this] { stale_ = true; });
}

void QuickFilter::open() {
    // The folder's texts are folded now, so that typing finds them ready.
    if (stale_)
        fold();
    // isHidden asks about the field itself, not its parents, so a second Ctrl+F just selects the
    // text again.
    if (QuickFilterEdit->isHidden()) {
        // The grid makes room below the field.
        form_.ClientPanel->setInset(form_.MailGrid, kFieldHeight + 2);
        QuickFilterEdit->show();
    }
    QuickFilterEdit->setFocus(Qt::ShortcutFocusReason);
    QuickFilterEdit->selectAll();
}

void QuickFilter::clear() {
    // Emptying a field that holds text emits textChanged, so apply has dropped the needle and the
    // filter before the field is hidden.
    QuickFilterEdit->clear();
    QuickFilterEdit->hide();
    form_.ClientPanel->setInset(form_.MailGrid, 0);
    form_.MailGrid->setFocus(Qt::OtherFocusReason);
}

bool QuickFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QuickFilterEdit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        clear();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

int QuickFilter::shown() const {
    return form_.MailGrid->model()->rowCount();
}

void QuickFilter::fold() {
    const store::Query& query = form_.MailQuery;
    const bool decoding = form_.DecodedView != nullptr && form_.DecodedView->decoding();
    folded_.clear();
    // Both marks are set before the early return: without an active query folded_ stays empty, and
    // accepts refuses every row until one of the marks calls for a new fold.
    stale_ = false;
    foldedDecoding_ = decoding;
    if (!query.active())
        return;
    const auto& result = query.result();
    // A column the result lacks is passed over, and the match runs on those found.
    std::vector<int> fields;
    for (std::string_view name :
         {std::string_view(store::schema::kDataTitle), std::string_view(store::schema::kUserName),
          std::string_view(store::schema::kUserId)})
        if (const int c = result.columnIndex(name); c >= 0)
            fields.push_back(c);
    folded_.resize(result.rows.size());
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        std::string& out = folded_[r];
        for (int f : fields) {
            const store::Value& v = result.rows[r][static_cast<std::size_t>(f)];
            if (!v.isText())
                continue;
            const std::string& text = v.toText();
            // A separator no typed text holds, so that no match spans two fields.
            out += '\x1f';
            if (decoding && text.find("=?") != std::string::npos)
                search::appendFolded(out, mail::decodeHeaderValue(text));
            else
                search::appendFolded(out, text);
        }
    }
}

// The row indexes folded_ directly, in the order of the result's rows; one outside it is refused,
// not read.
bool QuickFilter::accepts(int row) {
    const bool decoding = form_.DecodedView != nullptr && form_.DecodedView->decoding();
    if (stale_ || decoding != foldedDecoding_)
        fold();
    // Both sides folded already: the rest is a plain search.
    return row >= 0 && static_cast<std::size_t>(row) < folded_.size() &&
           folded_[static_cast<std::size_t>(row)].find(needle_) != std::string::npos;
}

void QuickFilter::apply(const QString& text) {
    // Set before setFilter, because the predicate reads needle_ from this object and holds no
    // copy.
    needle_ = search::foldText(text.toStdString());
    GridModel* model = form_.MailGrid->gridModel();
    if (needle_.empty())
        model->setFilter({});
    else
        model->setFilter([this](int row) { return accepts(row); });
    form_.refreshCounts();
}

}  // namespace app
