/*
 * Presents a query's result through index maps instead of copied cells: sorted_ holds the result
 * rows in sort order, rows_ is that list less the filtered rows, and viewOf_ is the inverse of
 * rows_. Data source events drive it: opening resolves field names to result columns, sorts,
 * filters and resets the model, while closing empties the maps. A later change of sort or filter
 * goes out as a layout change instead, so views keep their selection. Since data() reads the query
 * on demand, the maps must always fit the open result.
 */
#include "app/grid_model.h"

#include <algorithm>
#include <numeric>

#include "app/cell_text.h"
#include "app/translation.h"
#include "store/mdb/collation.h"
#include "store/query.h"

namespace app {

namespace {

// The value's own type decides; anything but a boolean, integer or double counts as read and stays
// in the normal font.
bool isUnread(const store::Value& v) {
    if (v.isBool())
        return !v.toBool();
    if (v.isInteger())
        return v.toInteger() == 0;
    if (v.isDouble())
        return v.toDouble() == 0;
    return false;
}

}  // namespace

// fieldIndex_ takes its size from the member columns_, which must stay declared before it; the
// parameter has already been moved from.
GridModel::GridModel(store::DataSource& source, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent),
      source_(source),
      columns_(std::move(columns)),
      fieldIndex_(columns_.size(), -1) {
    boldFont_.setBold(true);
    link_ = source_.addLink([this](store::DataEvent event) { onDataEvent(event); });
}

GridModel::~GridModel() = default;

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

int GridModel::resultRow(int viewRow) const {
    return viewRow >= 0 && viewRow < static_cast<int>(rows_.size())
               ? rows_[static_cast<std::size_t>(viewRow)]
               : -1;
}

int GridModel::viewRow(int resultRow) const {
    return resultRow >= 0 && resultRow < static_cast<int>(viewOf_.size())
               ? viewOf_[static_cast<std::size_t>(resultRow)]
               : -1;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // checkIndex rejects rows outside rows_, so resultRow() below cannot return -1, which the cast
    // would turn into a huge index.
    if ((role != Qt::DisplayRole && role != Qt::FontRole) ||
        !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const store::Query* query = source_.dataSet();
    if (query == nullptr)
        return {};
    const auto& row = query->result().rows[static_cast<std::size_t>(resultRow(index.row()))];
    if (role == Qt::FontRole) {
        // The unread field is looked up by row, whatever column is asked for, so the whole row
        // turns bold.
        if (unreadIndex_ >= 0 && isUnread(row[static_cast<std::size_t>(unreadIndex_)]))
            return boldFont_;
        return {};
    }
    const int field = fieldIndex_[static_cast<std::size_t>(index.column())];
    if (field < 0)
        return {};
    return cellText(row[static_cast<std::size_t>(field)]);
}

const store::ResultColumn* GridModel::resultColumn(int column) const {
    const store::Query* query = source_.dataSet();
    if (column < 0 || column >= columnCount() || query == nullptr || !query->active())
        return nullptr;
    const int field = fieldIndex_[static_cast<std::size_t>(column)];
    return field < 0 ? nullptr : &query->result().columns[static_cast<std::size_t>(field)];
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Horizontal)
        return section < columnCount()
                   ? QVariant(uiText(columns_[static_cast<std::size_t>(section)].title))
                   : QVariant();
    if (section >= rowCount())
        return {};
    return section == currentRow() ? QStringLiteral("▶") : QString();
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void GridModel::setFont(const QFont& font) {
    boldFont_ = font;
    boldFont_.setBold(true);
    // With no rows the bottom-right index would be invalid, so nothing is announced.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::FontRole});
}

int GridModel::fieldOf(const QString& name) const {
    const store::Query* query = source_.dataSet();
    if (name.isEmpty() || query == nullptr)
        return -1;
    return query->result().columnIndex(name.toStdString());
}

void GridModel::sortRows() {
    sorted_.resize(static_cast<std::size_t>(resultRows_));
    // Starts from the query's order, which is also the final result when no column is chosen or
    // its field is absent.
    std::iota(sorted_.begin(), sorted_.end(), 0);
    const store::Query* query = source_.dataSet();
    const int field = sortColumn_ >= 0 && sortColumn_ < columnCount()
                          ? fieldIndex_[static_cast<std::size_t>(sortColumn_)]
                          : -1;
    if (field >= 0 && query != nullptr) {
        const auto& result = query->result().rows;
        const auto f = static_cast<std::size_t>(field);
        // Texts compare by their sort keys, made once per row rather than once per comparison.
        std::vector<store::mdb::SortKey> keys(sorted_.size());
        bool texts = false;
        for (std::size_t r = 0; r < sorted_.size(); ++r)
            if (result[r][f].isText()) {
                keys[r] = store::mdb::textSortKey(result[r][f].toText());
                texts = true;
            }
        auto compare = [&](int a, int b) {
            const store::Value& va = result[static_cast<std::size_t>(a)][f];
            const store::Value& vb = result[static_cast<std::size_t>(b)][f];
            // Only text rows have a key filled in; a pair with a non-text value must go to
            // compareValues, not compare an empty key.
            if (texts && va.isText() && vb.isText()) {
                const auto& ka = keys[static_cast<std::size_t>(a)];
                const auto& kb = keys[static_cast<std::size_t>(b)];
                return ka < kb ? -1 : (kb < ka ? 1 : 0);
            }
            return store::mdb::compareValues(va, vb);
        };
        // Descending order flips the comparison instead of reversing the list, so equal values
        // keep the query's order. Values 5, 7, 5 in rows 0, 1, 2 give 0, 2, 1 ascending and 1, 0,
        // 2 descending; a reversal would give 1, 2, 0.
        if (sortOrder_ == Qt::AscendingOrder)
            std::stable_sort(sorted_.begin(), sorted_.end(),
                             [&](int a, int b) { return compare(a, b) < 0; });
        else
            std::stable_sort(sorted_.begin(), sorted_.end(),
                             [&](int a, int b) { return compare(a, b) > 0; });
    }
}

void GridModel::arrange() {
    rows_ = sorted_;
    if (filter_)
        std::erase_if(rows_, [&](int r) { return !filter_(r); });
    // With sorted_ 2, 0, 1 and row 0 filtered out, rows_ becomes 2, 1 and viewOf_ becomes -1, 1,
    // 0.
    viewOf_.assign(static_cast<std::size_t>(resultRows_), -1);
    for (std::size_t v = 0; v < rows_.size(); ++v)
        viewOf_[static_cast<std::size_t>(rows_[v])] = static_cast<int>(v);
}

void GridModel::rearrange() {
    // Views save their selection as persistent indexes in answer to this signal, so the list is
    // fetched only after it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> resultRowsBefore;
    // Result rows survive the rearrangement while view rows do not, so each index is translated
    // before arrange() replaces rows_.
    for (const QModelIndex& i : before)
        resultRowsBefore.push_back(resultRow(i.row()));
    arrange();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = viewRow(resultRowsBefore[static_cast<std::size_t>(i)]);
        // A row the filter now hides gets an invalid index, which drops it from views' selections.
        after << (row < 0 ? QModelIndex() : index(row, before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit headerDataChanged(Qt::Vertical, 0, std::max(0, rowCount() - 1));
    // The query has not moved, but its row may now sit elsewhere in the grid, or nowhere (-1).
    emit currentRowMoved(currentRow());
}

void GridModel::sortBy(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    // Changes sorted_ only; rows_ must keep the old order until rearrange() has translated the
    // persistent indexes through it.
    sortRows();
    rearrange();
}

void GridModel::setFilter(RowFilter filter) {
    // The sort does not depend on the filter, so sorted_ is reused as it stands.
    filter_ = std::move(filter);
    rearrange();
}

void GridModel::onDataEvent(store::DataEvent event) {
    const store::Query* query = source_.dataSet();
    switch (event) {
        case store::DataEvent::Opened: {
            beginResetModel();
            const auto& result = query->result();
            resultRows_ = static_cast<int>(result.rows.size());
            // Field positions belong to one result, so they are looked up again at each opening,
            // before sortRows() needs them.
            for (std::size_t c = 0; c < columns_.size(); ++c)
                fieldIndex_[c] = fieldOf(columns_[c].field);
            unreadIndex_ = fieldOf(unreadField_);
            current_ = static_cast<int>(query->recNo());
            emit resultChanged();
            sortRows();
            arrange();
            endResetModel();
            // Sent after the reset has ended, because a reset clears the views' current index and
            // would undo an earlier move.
            emit currentRowMoved(currentRow());
            break;
        }
        case store::DataEvent::Closed:
            beginResetModel();
            resultRows_ = 0;
            current_ = -1;
            sorted_.clear();
            rows_.clear();
            viewOf_.clear();
            emit resultChanged();
            endResetModel();
            emit currentRowMoved(-1);
            break;
        case store::DataEvent::Moved:
            setCurrent(static_cast<int>(query->recNo()));
            break;
    }
}

void GridModel::setCurrent(int row) {
    // No headerDataChanged for the marker: every view of the model (the grid and both its
    // headers) would answer it by laying out and repainting all of itself. The grid follows the
    // move with its current index, which repaints the two rows and their header sections.
    current_ = row;
    emit currentRowMoved(currentRow());
}

}  // namespace app
