/*
 * Computes the geometry of each child from its recorded design rectangle, the panel's growth since
 * its design size, and the split. Nothing is derived from a child's current position, so repeated
 * resizes add up no error. Resizes and changes of split, inset or minimums all end in relayout().
 * split_ holds the offset asked for and effectiveSplit() the one in use, so an offset cut short by
 * a small panel returns when the panel grows. SplitHandle turns mouse drags into setSplit() calls.
 */
#include "app/anchored_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <climits>

namespace app {

AnchoredPanel::AnchoredPanel(QSize designSize, QWidget* parent)
    : QWidget(parent), design_(designSize) {
    resize(design_);
}

void AnchoredPanel::place(QWidget* child, QRect designRect, Anchors anchors, bool autoWidth,
                          Split split) {
    items_.push_back({child, designRect, anchors, autoWidth, split});
    // The item is stored first, so its own height already counts in effectiveSplit().
    child->setGeometry(geometryFor(items_.back(), effectiveSplit()));
}

int AnchoredPanel::effectiveSplit() const {
    int low = INT_MIN, high = INT_MAX;
    const int dy = height() - design_.height();
    for (const Item& item : items_) {
        const bool stretches =
            item.anchors.testFlag(Anchor::Top) && item.anchors.testFlag(Anchor::Bottom);
        // The height at split 0. With a minimum of 50, a part above that is 80 high allows splits
        // from -30, and a part below that is 200 high allows them up to 150.
        const int h = item.rect.height() + (stretches ? dy : 0);
        if (item.split == Split::Above)
            low = std::max(low, minAbove_ - h);
        else if (item.split == Split::Below)
            high = std::min(high, h - minBelow_);
    }
    // When the panel is too short for both minimums the part above gives way.
    return std::max(std::min(split_, high), std::min(low, high));
}

void AnchoredPanel::setSplit(int offset) {
    // Also stops a slot of splitMoved that sets the same offset again from looping.
    if (offset == split_)
        return;
    split_ = offset;
    relayout();
    emit splitMoved(split_);
}

void AnchoredPanel::setSplitMinimums(int above, int below) {
    minAbove_ = above;
    minBelow_ = below;
    relayout();
}

QRect AnchoredPanel::geometryFor(const Item& item, int split) const {
    const int dx = width() - design_.width();
    const int dy = height() - design_.height();
    const QRect& r = item.rect;

    int x = r.x(), w = r.width();
    if (item.anchors.testFlag(Anchor::Right)) {
        if (item.anchors.testFlag(Anchor::Left))
            w += dx;
        else
            x += dx;
    }
    if (item.autoWidth && item.widget) {
        // The right edge is taken after anchoring and then kept: x 100, width 80 and a hint of 120
        // give x 60.
        const int right = x + w;
        w = item.widget->sizeHint().width();
        x = right - w;
    }
    int y = r.y(), h = r.height();
    if (item.anchors.testFlag(Anchor::Bottom)) {
        if (item.anchors.testFlag(Anchor::Top))
            h += dy;
        else
            y += dy;
    }
    switch (item.split) {
        case Split::None:
            break;
        case Split::Above:
            h += split;
            break;
        case Split::Handle:
            y += split;
            break;
        case Split::Below:
            // Moving the top and shrinking by the same amount keeps the bottom edge in place.
            y += split;
            h -= split;
            break;
    }
    y += item.inset;
    h -= item.inset;
    return QRect(x, y, std::max(w, 0), std::max(h, 0));
}

void AnchoredPanel::setInset(QWidget* child, int top) {
    for (Item& item : items_)
        if (item.widget == child)
            item.inset = top;
    relayout();
}

void AnchoredPanel::relayout() {
    const int split = effectiveSplit();
    for (const Item& item : items_)
        if (item.widget)
            item.widget->setGeometry(geometryFor(item, split));
}

SplitHandle::SplitHandle(AnchoredPanel* panel) : QWidget(panel), panel_(panel) {
    setCursor(Qt::SplitVCursor);
    setFocusPolicy(Qt::NoFocus);
}

void SplitHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Global, because the handle itself moves during the drag and local positions would shift with
    // it.
    pressY_ = qRound(event->globalPosition().y());
    pressSplit_ = panel_->effectiveSplit();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // Measured from the press, not from the last move: pressed at 500 with split 20, a pointer at
    // 530 gives 50.
    panel_->setSplit(pressSplit_ + qRound(event->globalPosition().y()) - pressY_);
    // Held at a minimum, the split stays where the layout keeps it.
    if (panel_->split() != panel_->effectiveSplit())
        panel_->setSplit(panel_->effectiveSplit());
}

void SplitHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
}

void AnchoredPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

}  // namespace app
