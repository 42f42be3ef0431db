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

// A child's part in the panel's split: above it grows downwards with the split, the handle and
// the children below it move down (those below shrinking by as much).
enum class Split { None, Above, Handle, Below };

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
    void place(QWidget* child, QRect designRect, Anchors anchors, bool autoWidth = false,
               Split split = Split::None);

    // How far the split lies below its design place (negative: above), and that distance as the
    // layout uses it, kept so that the parts above and below keep their minimum heights.
    int split() const { return split_; }
    int effectiveSplit() const;
    void setSplit(int offset);
    void setSplitMinimums(int above, int below);

    // Lays the children out again (after an auto-width child changed its text).
    void relayout();

    // Moves a child's top edge down by `top` pixels, its bottom edge staying (room for a bar
    // shown above it); 0 puts it back.
    void setInset(QWidget* child, int top);

    QSize sizeHint() const override { return design_; }

  signals:
    void splitMoved(int offset);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Item {
        QPointer<QWidget> widget;
        QRect rect;
        Anchors anchors;
        bool autoWidth;
        Split split;
        int inset = 0;
    };
    QRect geometryFor(const Item& item, int split) const;

    QSize design_;
    std::vector<Item> items_;
    int split_ = 0;
    int minAbove_ = 0;
    int minBelow_ = 0;
};

// The bar between the parts of an AnchoredPanel's split: dragged up or down it moves the split.
class SplitHandle : public QWidget {
    Q_OBJECT
  public:
    explicit SplitHandle(AnchoredPanel* panel);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    AnchoredPanel* panel_;
    int pressY_ = 0;
    int pressSplit_ = 0;
};

}  // namespace app
