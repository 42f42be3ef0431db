#pragma once

#include <QTableView>
#include <vector>

#include "app/grid_model.h"

namespace app {

// A read-only grid over a data source's query: whole-row selection, the current-row marker in
// the vertical header, no grid lines, movable and resizable columns; Tab leaves the grid.
// Moving in the grid moves the query's current row (which raises the data source's change
// notification); a move of the query moves the grid's current row. Each move happens once: the
// grid does not move the query back while it follows the query.
class DataGrid : public QTableView {
    Q_OBJECT
public:
    DataGrid(store::DataSource& source, std::vector<GridColumn> columns, QWidget* parent = nullptr);

    GridModel* gridModel() const { return model_; }

protected:
    // Home and End go to the first and the last row, as in a grid that selects whole rows.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    void followQuery(int row);
    void onCurrentRowChanged(const QModelIndex& current);

    GridModel* model_;
    bool following_ = false;
};

}  // namespace app
