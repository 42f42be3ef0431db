#include "app/anchored_panel.h"

#include <algorithm>

namespace app {

AnchoredPanel::AnchoredPanel(QSize designSize, QWidget* parent)
    : QWidget(parent), design_(designSize) {
    resize(design_);
}

void AnchoredPanel::place(QWidget* child, QRect designRect, Anchors anchors, bool autoWidth) {
    items_.push_back({child, designRect, anchors, autoWidth});
    child->setGeometry(geometryFor(items_.back()));
}

QRect AnchoredPanel::geometryFor(const Item& item) const {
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
    return QRect(x, y, std::max(w, 0), std::max(h, 0));
}

void AnchoredPanel::relayout() {
    for (const Item& item : items_)
        if (item.widget)
            item.widget->setGeometry(geometryFor(item));
}

void AnchoredPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

}  // namespace app
