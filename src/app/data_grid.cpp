#include "app/data_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

#include "app/cell_text.h"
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
    connect(model_, &QAbstractItemModel::modelReset, this, &DataGrid::sizeFieldWidthColumns);

    connect(
        selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current, const QModelIndex&) { onCurrentRowChanged(current); });
}

void DataGrid::setFieldWidth(int column) {
    const int width = std::max(horizontalHeader()->defaultSectionSize(), titleWidth(column));
    setColumnWidth(column, width);
    fieldWidthColumns_[column] = width;
}

int DataGrid::titleWidth(int column) const {
    const QString title = model_->headerData(column, Qt::Horizontal).toString();
    // The title's text and the header section's margins.
    return QFontMetrics(horizontalHeader()->font()).horizontalAdvance(title) + 12;
}

int DataGrid::fieldWidth(int column) const {
    const store::ResultColumn* field = model_->resultColumn(column);
    if (field == nullptr)
        return 0;
    const QFontMetrics metrics(font());
    const int chars = displayWidth(*field);
    if (chars > 0)
        return chars * metrics.horizontalAdvance(QLatin1Char('0')) + 4;
    // A text of unknown size: as wide as its widest value.
    int widest = 0;
    for (int row = 0; row < model_->rowCount(); ++row)
        widest = std::max(
            widest, metrics.horizontalAdvance(model_->index(row, column).data().toString()) + 8);
    return widest;
}

void DataGrid::sizeFieldWidthColumns() {
    for (auto& [column, width] : fieldWidthColumns_) {
        // A column the user has resized keeps the user's width.
        if (columnWidth(column) != width || model_->resultColumn(column) == nullptr)
            continue;
        width = std::max(fieldWidth(column), titleWidth(column));
        setColumnWidth(column, width);
    }
}

QModelIndex DataGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    if ((cursorAction == MoveHome || cursorAction == MoveEnd) && model_->rowCount() > 0) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return model_->index(cursorAction == MoveHome ? 0 : model_->rowCount() - 1, column);
    }
    sideways_ = cursorAction == MoveLeft || cursorAction == MoveRight;
    return QTableView::moveCursor(cursorAction, modifiers);
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    QTableView::keyPressEvent(event);
    sideways_ = false;
}

void DataGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const int x = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (!sideways_)
        horizontalScrollBar()->setValue(x);
}

void DataGrid::followQuery(int row) {
    following_ = true;
    if (row >= 0 && row < model_->rowCount()) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex index = model_->index(row, column);
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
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
