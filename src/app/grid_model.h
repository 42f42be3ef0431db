#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "store/data_source.h"

namespace app {

// One column of a data grid: the field it shows and its title.
struct GridColumn {
    QString field;
    QString title;
};

// The rows of a data source's query as a read-only table. The model follows the query through
// the data source's link: it is reset when the query opens or closes, and the vertical header
// marks the query's current row with "▶". currentRowMoved tells the view where the query is.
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

    // The query's current row as the model last saw it; -1 when there is none.
    int currentRow() const { return current_; }
    store::DataSource& source() const { return source_; }

  signals:
    void currentRowMoved(int row);

  private:
    void onDataEvent(store::DataEvent event);
    void setCurrent(int row);

    store::DataSource& source_;
    std::vector<GridColumn> columns_;
    std::vector<int> fieldIndex_;  // per column, its index in the result, -1 when absent
    int rows_ = 0;
    int current_ = -1;
    store::DataLink link_;
};

}  // namespace app
