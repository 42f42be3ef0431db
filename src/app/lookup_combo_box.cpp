/*
 * Mirrors one column of a query in a combo box, item i standing for row i of the result. The
 * chosen text is kept in value_, apart from the items, so that fillItems can rebuild them on data
 * events and find the selection again. A click or typed letters go through choose and setKeyValue,
 * which look the row up by name, while Up and Down go through step, which moves by row number.
 * Index changes made by the code run with signals blocked.
 */
#include "app/lookup_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <algorithm>

#include "app/guard.h"
#include "store/query.h"

namespace app {

namespace {
constexpr int kMaxDropDownRows = 100;
}

LookupComboBox::LookupComboBox(store::DataSource& listSource, QString keyField, QWidget* parent)
    : QComboBox(parent), source_(listSource), keyField_(std::move(keyField)) {
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // A list below the box, so that the number of drop-down rows holds in every style.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    setDropDownRows(dropDownRows_);
    link_ = source_.addLink([this](store::DataEvent event) { onDataEvent(event); });
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (emptyRow_ || index < 0 || index >= count())
            return;
        // The text is copied out first, since a data event during the choice can rebuild the
        // items.
        const QString name = itemText(index);
        runGuarded(window(), [&] { choose(name); });
    });
}

LookupComboBox::~LookupComboBox() = default;

void LookupComboBox::setDropDownRows(int rows) {
    dropDownRows_ = rows;
    // Only the visible count is limited: 0 shows 1 row and 500 shows 100, while dropDownRows()
    // still returns the number asked for.
    setMaxVisibleItems(std::clamp(rows, 1, kMaxDropDownRows));
}

void LookupComboBox::showPopup() {
    // QComboBox opens no list without items, so a blank one is lent to it until hidePopup. Adding
    // the first item selects it, hence the return to -1.
    if (count() == 0) {
        const QSignalBlocker blocker(this);
        emptyRow_ = true;
        addItem(QString());
        setCurrentIndex(-1);
    }
    QComboBox::showPopup();
}

void LookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (emptyRow_) {
        const QSignalBlocker blocker(this);
        emptyRow_ = false;
        clear();
    }
}

void LookupComboBox::onDataEvent(store::DataEvent event) {
    // The box does not follow the list's moves: it shows its own value.
    if (event == store::DataEvent::Moved)
        return;
    fillItems();
}

void LookupComboBox::fillItems() {
    const QSignalBlocker blocker(this);
    clear();
    const store::Query* query = source_.dataSet();
    if (query != nullptr && query->active()) {
        const store::ResultSet& result = query->result();
        const int column = result.columnIndex(keyField_.toStdString());
        QStringList names;
        for (const auto& row : result.rows) {
            const store::Value* v = column >= 0 ? &row[static_cast<std::size_t>(column)] : nullptr;
            // A missing column or a value that is not text still yields an item; skipping it would
            // shift later items away from their query rows.
            names << (v != nullptr && v->isText() ? QString::fromStdString(v->toText())
                                                  : QString());
        }
        addItems(names);
    }
    // A value without a match stays in value_, so a later refill can show it again. The empty
    // value is kept out of the search, where it would match a blank item.
    showIndex(value_.isEmpty() ? -1 : indexOf(value_, Qt::CaseSensitive, false));
}

int LookupComboBox::indexOf(const QString& value, Qt::CaseSensitivity cs, bool prefix) const {
    for (int i = 0; i < count(); ++i) {
        const QString name = itemText(i);
        if (prefix ? name.startsWith(value, cs) : name.compare(value, cs) == 0)
            return i;
    }
    return -1;
}

void LookupComboBox::showIndex(int index) {
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
}

void LookupComboBox::setKeyValue(const QString& value) {
    if (value == value_) {
        // Picking in the list has already moved the box's index, so it is set again even though
        // the value is unchanged.
        showIndex(value_.isEmpty() ? -1 : indexOf(value_, Qt::CaseSensitive, false));
        return;
    }
    // Recorded even while the query is closed; fillItems shows it once the list opens.
    value_ = value;
    store::Query* query = source_.dataSet();
    if (query == nullptr || !query->active()) {
        showIndex(-1);
        return;
    }
    const int index = indexOf(value_, Qt::CaseSensitive, false);
    showIndex(index);
    if (index >= 0)
        query->locate(keyField_.toStdString(), store::Value(value_.toStdString()));
}

void LookupComboBox::clearKeyValue() {
    value_.clear();
    showIndex(-1);
}

void LookupComboBox::choose(const QString& value) {
    setKeyValue(value);
}

int LookupComboBox::rowOfValue() const {
    if (value_.isEmpty())
        return -1;
    // Of two folders with the same name, the one the list stands on.
    const store::Query* query = source_.dataSet();
    // With "Inbox" in rows 1 and 3 and the query on row 3, this gives 3, where the search by name
    // would give 1.
    const auto row = query != nullptr && query->active() ? static_cast<int>(query->recNo()) : -1;
    if (row >= 0 && row < count() && itemText(row) == value_)
        return row;
    return indexOf(value_, Qt::CaseSensitive, false);
}

void LookupComboBox::step(int delta) {
    store::Query* query = source_.dataSet();
    if (query == nullptr || !query->active())
        return;
    const int from = rowOfValue();
    // Without a shown value either key goes to row 0. Otherwise the ends hold: in 5 rows, Down
    // from row 4 stays at 4 and nothing moves. The clamp is reached only when a row was found, so
    // count() is at least 1.
    const int to = from < 0 ? 0 : std::clamp(from + delta, 0, count() - 1);
    if (to == from)
        return;
    // The folder list moves itself (which reloads the lists), then the box shows the name:
    // choosing by name would stop at the first of two folders with the same name.
    query->moveTo(to);
    value_ = itemText(to);
    showIndex(to);
}

void LookupComboBox::keyPressEvent(QKeyEvent* event) {
    const bool closed = view() == nullptr || !view()->isVisible();
    if (!closed) {
        QComboBox::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // Shift is left out, so capitals still count as typing.
    const bool plain =
        !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier));
    const bool upDown = key == Qt::Key_Up || key == Qt::Key_Down;
    if (upDown || key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp ||
        key == Qt::Key_PageDown) {
        // On the closed box only Up and Down move, one step from the row of the box's value (from
        // the first row when it shows none); with Alt they drop the list down.
        event->accept();
        if (upDown && event->modifiers() == Qt::AltModifier) {
            showPopup();
        } else if (upDown && plain && count() > 0) {
            runGuarded(window(), [&] { step(key == Qt::Key_Up ? -1 : 1); });
        }
        return;
    }
    const QString text = event->text();
    if (plain && !text.isEmpty() && text.at(0).isPrint()) {
        event->accept();
        // Letters typed in quick succession build one prefix; a longer pause starts a new one. The
        // timer restarts on a letter that finds nothing, too.
        if (!searchTimer_.isValid() ||
            searchTimer_.elapsed() > QApplication::keyboardInputInterval())
            search_.clear();
        searchTimer_.start();
        const QString candidate = search_ + text;
        const int index = indexOf(candidate, Qt::CaseInsensitive, true);
        if (index < 0)
            return;
        // Kept only after a match: with "Inbox" alone in the list, "I", "n", "x", "b" searches
        // "Inx" in vain, stays at "In" and then finds "Inb".
        search_ = candidate;
        const QString name = itemText(index);
        runGuarded(window(), [&] { choose(name); });
        return;
    }
    QComboBox::keyPressEvent(event);
}

void LookupComboBox::wheelEvent(QWheelEvent* event) {
    // The wheel does not choose a folder.
    event->ignore();
}

}  // namespace app
