#pragma once

#include <QTableView>
#include <map>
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

    // A column without a width of its own: each time the list opens it is made wide enough for
    // its field's display width in the grid font and for its title, until the user resizes it.
    void setFieldWidth(int column);

  protected:
    // Home and End go to the first and the last row, as in a grid that selects whole rows.
    // They keep the column, and moving between rows keeps the horizontal scroll position: only
    // Left and Right scroll sideways.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;

  public:
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

  protected:
  private:
    void followQuery(int row);
    void onCurrentRowChanged(const QModelIndex& current);
    void sizeFieldWidthColumns();
    int fieldWidth(int column) const;
    int titleWidth(int column) const;

    GridModel* model_;
    bool following_ = false;
    bool sideways_ = false;  // a Left or Right key is moving the current column
    // The columns sized from their fields, with the width last given to each.
    std::map<int, int> fieldWidthColumns_;
};

}  // namespace app
