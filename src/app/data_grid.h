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
    // A column at least `minimum` wide that each time the list opens widens to the texts it
    // shows, until the user resizes it.
    void setContentWidth(int column, int minimum);

    // Sorts the grid by a column (-1: the query's order) and shows it in the column's title.
    void sortBy(int column, Qt::SortOrder order = Qt::AscendingOrder);

    // Whether the cell's text is wider than the cell (its tooltip then shows it whole).
    bool isCut(const QModelIndex& index) const;

  protected:
    // Home and End go to the first and the last row, as in a grid that selects whole rows.
    // They keep the column, and moving between rows keeps the horizontal scroll position: only
    // Left and Right scroll sideways.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  public:
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

  protected:
  private:
    void followQuery(int row);
    void onCurrentRowChanged(const QModelIndex& current);
    void sizeFieldWidthColumns();
    int fieldWidth(int column) const;
    int contentWidth(int column) const;
    int titleWidth(int column) const;
    // A click on a column's title: sorted by it, then the other way, then the query's order.
    void onTitleClicked(int column);

    GridModel* model_;
    bool following_ = false;
    bool sideways_ = false;  // a Left or Right key is moving the current column
    // The columns sized when the list opens: how, and the width last given to each.
    struct AutoWidth {
        int width = 0;
        int minimum = 0;  // 0: from the field's display width, else from the texts shown
    };
    std::map<int, AutoWidth> autoWidths_;
};

}  // namespace app
