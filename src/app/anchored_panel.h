#pragma once

#include <QFlags>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace app {

enum class Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

// A panel whose children sit at fixed design positions and keep their distance to the edges
// they are anchored to when the panel is resized: anchored left and right they stretch
// horizontally, top and bottom vertically, right only they move with the right edge.
class AnchoredPanel : public QWidget {
    Q_OBJECT
  public:
    explicit AnchoredPanel(QSize designSize, QWidget* parent = nullptr);

    // Places `child` at `designRect` (for the panel at its design size). With autoWidth the
    // child takes the width of its size hint and keeps its right edge (a label that grows to
    // the left as its text gets longer).
    void place(QWidget* child, QRect designRect, Anchors anchors, bool autoWidth = false);

    // Lays the children out again (after an auto-width child changed its text).
    void relayout();

    QSize sizeHint() const override { return design_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Item {
        QPointer<QWidget> widget;
        QRect rect;
        Anchors anchors;
        bool autoWidth;
    };
    QRect geometryFor(const Item& item) const;

    QSize design_;
    std::vector<Item> items_;
};

}  // namespace app
