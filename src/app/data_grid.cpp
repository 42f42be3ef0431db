#include "app/data_grid.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "app/guard.h"
#include "store/query.h"

namespace app {

DataGrid::DataGrid(store::DataSource& source, std::vector<GridColumn> columns, QWidget* parent)
    : QTableView(parent), model_(new GridModel(source, std::move(columns), this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    setTabKeyNavigation(false);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);

    connect(model_, &GridModel::currentRowMoved, this, &DataGrid::followQuery);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { onCurrentRowChanged(current); });
}

QModelIndex DataGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(cursorAction, modifiers);
}

void DataGrid::followQuery(int row) {
    following_ = true;
    if (row >= 0 && row < model_->rowCount()) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex index = model_->index(row, column);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clear();
    }
    following_ = false;
}

void DataGrid::onCurrentRowChanged(const QModelIndex& current) {
    if (following_ || !current.isValid() || current.row() == model_->currentRow())
        return;
    store::Query* query = model_->source().dataSet();
    if (query == nullptr || !query->active())
        return;
    runGuarded(window(), [&] { query->moveTo(current.row()); });
}

}  // namespace app
