#pragma once

#include <QToolButton>
#include <QWidget>
#include <array>

#include "store/data_source.h"

namespace app {

// The four buttons First, Prior, Next and Last over a data source's query, sharing the width
// equally. First and Prior are disabled while the query is on its first row, Next and Last
// while it is on its last row, all four while it is closed or empty. The buttons never take
// the focus.
class DataNavigator : public QWidget {
    Q_OBJECT
  public:
    enum Button { First, Prior, Next, Last };

    explicit DataNavigator(store::DataSource& source, QWidget* parent = nullptr);
    ~DataNavigator() override;

    QToolButton* button(Button which) const { return buttons_[which]; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateButtons();
    void press(Button which);

    store::DataSource& source_;
    std::array<QToolButton*, 4> buttons_{};
    store::DataLink link_;
};

}  // namespace app
