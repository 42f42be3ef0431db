#include "app/grid_model.h"

#include "app/cell_text.h"
#include "store/query.h"

namespace app {

GridModel::GridModel(store::DataSource& source, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent),
      source_(source),
      columns_(std::move(columns)),
      fieldIndex_(columns_.size(), -1) {
    link_ = source_.addLink([this](store::DataEvent event) { onDataEvent(event); });
}

GridModel::~GridModel() = default;

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int field = fieldIndex_[static_cast<std::size_t>(index.column())];
    const store::Query* query = source_.dataSet();
    if (field < 0 || query == nullptr)
        return {};
    const auto& row = query->result().rows[static_cast<std::size_t>(index.row())];
    return cellText(row[static_cast<std::size_t>(field)]);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Horizontal)
        return section < columnCount() ? QVariant(columns_[static_cast<std::size_t>(section)].title)
                                       : QVariant();
    if (section >= rows_)
        return {};
    return section == current_ ? QStringLiteral("▶") : QString();
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void GridModel::onDataEvent(store::DataEvent event) {
    const store::Query* query = source_.dataSet();
    switch (event) {
        case store::DataEvent::Opened: {
            beginResetModel();
            const auto& result = query->result();
            rows_ = static_cast<int>(result.rows.size());
            for (std::size_t c = 0; c < columns_.size(); ++c)
                fieldIndex_[c] = result.columnIndex(columns_[c].field.toStdString());
            current_ = static_cast<int>(query->recNo());
            endResetModel();
            emit currentRowMoved(current_);
            break;
        }
        case store::DataEvent::Closed:
            beginResetModel();
            rows_ = 0;
            current_ = -1;
            endResetModel();
            emit currentRowMoved(-1);
            break;
        case store::DataEvent::Moved:
            setCurrent(static_cast<int>(query->recNo()));
            break;
    }
}

void GridModel::setCurrent(int row) {
    const int previous = current_;
    current_ = row;
    if (previous >= 0 && previous < rows_)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (row >= 0 && row < rows_ && row != previous)
        emit headerDataChanged(Qt::Vertical, row, row);
    emit currentRowMoved(row);
}

}  // namespace app
