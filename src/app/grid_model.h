#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QString>
#include <functional>
#include <vector>

#include "store/data_source.h"
#include "store/driver.h"

namespace app {

// One column of a data grid: the field it shows and its title.
struct GridColumn {
    QString field;
    QString title;
};

// The rows of a data source's query as a read-only table. The model follows the query through
// the data source's link: it is reset when the query opens or closes, and the vertical header
// marks the query's current row with "▶". currentRowMoved tells the view where the query is;
// a move raises no headerDataChanged: the view makes that row its current one, which repaints the
// marker's old and new sections.
//
// The grid's rows may be put in another order than the query's (a sort by a column) and a
// filter may leave rows out; the query, its order and its current row stay as they are. Rows of
// the grid are "view rows", those of the query "result rows".
class GridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    GridModel(store::DataSource& source, std::vector<GridColumn> columns,
              QObject* parent = nullptr);
    ~GridModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The query's current row as a view row; -1 when there is none or it is filtered out.
    int currentRow() const { return viewRow(current_); }
    store::DataSource& source() const { return source_; }
    // The result column a grid column shows; nullptr while closed or when the field is absent.
    const store::ResultColumn* resultColumn(int column) const;

    int resultRow(int viewRow) const;
    int viewRow(int resultRow) const;

    // Rows whose field is false or 0 (unread messages) are shown in bold of the font given.
    void setUnreadField(const QString& field) { unreadField_ = field; }
    void setFont(const QFont& font);

    // The grid in the order of a column's values (text as the engine orders it, numbers and
    // dates by value; rows with equal values keep the query's order), or in the query's order
    // for column -1. Kept when the query opens again.
    void sortBy(int column, Qt::SortOrder order = Qt::AscendingOrder);
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    // Shows only the result rows the filter accepts (an empty filter shows all). Applied again
    // when the query opens.
    using RowFilter = std::function<bool(int resultRow)>;
    void setFilter(RowFilter filter);
    bool filtered() const { return static_cast<bool>(filter_); }

  signals:
    void currentRowMoved(int viewRow);
    // The query opened or closed: what was derived from its rows is out of date. Raised before
    // the filter runs over the new rows.
    void resultChanged();

  private:
    void onDataEvent(store::DataEvent event);
    void setCurrent(int row);
    // The result rows in the sort's order (sorted_), from the query's rows and the sort.
    void sortRows();
    // The view rows: sorted_ less what the filter leaves out.
    void arrange();
    // arrange() for the open model, keeping views' indexes on their rows.
    void rearrange();
    int fieldOf(const QString& name) const;

    store::DataSource& source_;
    std::vector<GridColumn> columns_;
    std::vector<int> fieldIndex_;  // per column, its index in the result, -1 when absent
    int resultRows_ = 0;
    std::vector<int> sorted_;  // the result rows in the sort's order
    std::vector<int> rows_;    // view row -> result row
    std::vector<int> viewOf_;  // result row -> view row, -1 when filtered out
    int current_ = -1;         // the query's current row (a result row)
    store::DataLink link_;
    QString unreadField_;
    int unreadIndex_ = -1;
    QFont boldFont_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    RowFilter filter_;
};

}  // namespace app
