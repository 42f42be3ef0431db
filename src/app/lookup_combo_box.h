#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QString>

#include "store/data_source.h"

namespace app {

// A non-editable box that lists one text field of a data source's query (the list source)
// and whose value is one of those texts. Setting the value moves the query to the first row
// whose field equals it exactly; nothing happens when the value is the present one. The box
// shows no text when no row matches. The open drop-down list never moves the query: only a
// choice does (a click or Enter in the list, Up or Down or typing a name's beginning on the
// closed box).
class LookupComboBox : public QComboBox {
    Q_OBJECT
  public:
    LookupComboBox(store::DataSource& listSource, QString keyField, QWidget* parent = nullptr);
    ~LookupComboBox() override;

    const QString& keyValue() const { return value_; }
    // Throws what the query's change handler throws; the box then already shows the name.
    void setKeyValue(const QString& value);
    // Forgets the value (another store's folder list is coming), showing no text.
    void clearKeyValue();

    int dropDownRows() const { return dropDownRows_; }
    // Rows of the drop-down list; an empty list still shows one row, a long one scrolls.
    void setDropDownRows(int rows);

    // Without folders the list drops down all the same, one empty row that chooses nothing.
    void showPopup() override;
    void hidePopup() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void onDataEvent(store::DataEvent event);
    void fillItems();
    int indexOf(const QString& value, Qt::CaseSensitivity cs, bool prefix) const;
    void showIndex(int index);
    void choose(const QString& value);
    // The row the box's value stands for; -1 when it shows none.
    int rowOfValue() const;
    // Up or Down on the closed box: the folder list one row back or forward.
    void step(int delta);

    store::DataSource& source_;
    QString keyField_;
    QString value_;
    int dropDownRows_ = 24;
    bool emptyRow_ = false;  // the one row of an empty list is shown
    store::DataLink link_;
    QString search_;
    QElapsedTimer searchTimer_;
};

}  // namespace app
