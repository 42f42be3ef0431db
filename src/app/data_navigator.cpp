/*
 * Four buttons step a query through its rows. Each click goes to press, which moves the query held
 * by the data source; the link registered with that source calls updateButtons, so the enabled
 * state also follows moves made elsewhere. The glyphs are painted in code, and resizeEvent gives
 * the buttons their places.
 */
#include "app/data_navigator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/guard.h"
#include "store/query.h"

namespace app {

namespace {

// A triangle pointing left or right, with a bar in front of it for First and Last.
QPixmap navigatorPixmap(DataNavigator::Button which, const QColor& colour) {
    QPixmap pixmap(10, 10);
    // A new QPixmap has undefined contents, so it has to be cleared before the shape is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const bool left = which == DataNavigator::First || which == DataNavigator::Prior;
    const bool bar = which == DataNavigator::First || which == DataNavigator::Last;
    QPainterPath triangle;
    // The two triangles mirror each other and leave room for the bar: the left one spans x 3 to 8
    // with the bar at 1 to 2.5, the right one 2 to 7 with the bar at 7.5 to 9.
    if (left) {
        triangle.moveTo(8, 1);
        triangle.lineTo(8, 9);
        triangle.lineTo(3, 5);
    } else {
        triangle.moveTo(2, 1);
        triangle.lineTo(2, 9);
        triangle.lineTo(7, 5);
    }
    triangle.closeSubpath();
    painter.drawPath(triangle);
    if (bar)
        painter.drawRect(left ? QRectF(1, 1, 1.5, 8) : QRectF(7.5, 1, 1.5, 8));
    return pixmap;
}

// Black, and grey on a button that does nothing (no rows, or at that end of the list).
QIcon navigatorGlyph(DataNavigator::Button which) {
    QIcon icon(navigatorPixmap(which, Qt::black));
    icon.addPixmap(navigatorPixmap(which, QColor(160, 160, 160)), QIcon::Disabled);
    return icon;
}

// Both tables are indexed by the value of Button, so their order must stay that of the enum.
const char* const kHints[] = {"最初のレコード", "前のレコード", "次のレコード", "最後のレコード"};
const char* const kNames[] = {"First", "Prior", "Next", "Last"};

}  // namespace

DataNavigator::DataNavigator(store::DataSource& source, QWidget* parent)
    : QWidget(parent), source_(source) {
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        const auto which = static_cast<Button>(i);
        b->setObjectName(QStringLiteral("MailNavigator%1").arg(QLatin1String(kNames[i])));
        b->setIcon(navigatorGlyph(which));
        b->setToolTip(QString::fromUtf8(kHints[i]));
        b->setAccessibleName(QString::fromUtf8(kHints[i]));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(false);
        connect(b, &QToolButton::clicked, this, [this, which] { press(which); });
        buttons_[static_cast<std::size_t>(i)] = b;
    }
    setFocusPolicy(Qt::NoFocus);
    // The link comes after the loop because updateButtons uses all four buttons.
    link_ = source_.addLink([this](store::DataEvent) { updateButtons(); });
    updateButtons();
}

DataNavigator::~DataNavigator() = default;

void DataNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int n = static_cast<int>(buttons_.size());
    for (int i = 0; i < n; ++i) {
        // Edges are taken from the whole width, so rounding leaves no gap: 90 pixels give edges 0,
        // 22, 45, 67 and 90.
        const int x0 = width() * i / n;
        const int x1 = width() * (i + 1) / n;
        buttons_[static_cast<std::size_t>(i)]->setGeometry(x0, 0, x1 - x0, height());
    }
}

void DataNavigator::updateButtons() {
    const store::Query* query = source_.dataSet();
    const bool open = query != nullptr && query->active() && !query->isEmpty();
    const auto rows = open ? static_cast<std::int64_t>(query->result().rows.size()) : 0;
    const std::int64_t row = open ? query->recNo() : -1;
    // Rows count from 0: of three rows, row 0 ends the way back and row 2 the way forward. A
    // single row is both, which disables all four.
    const bool atBeginning = !open || row <= 0;
    const bool atEnd = !open || row >= rows - 1;
    buttons_[First]->setEnabled(!atBeginning);
    buttons_[Prior]->setEnabled(!atBeginning);
    buttons_[Next]->setEnabled(!atEnd);
    buttons_[Last]->setEnabled(!atEnd);
}

void DataNavigator::press(Button which) {
    store::Query* query = source_.dataSet();
    if (query == nullptr || !query->active())
        return;
    runGuarded(window(), [&] {
        switch (which) {
            case First:
                query->first();
                break;
            case Prior:
                query->prior();
                break;
            case Next:
                query->next();
                break;
            case Last:
                query->last();
                break;
        }
    });
    // A move that failed in its change handler has still moved the query.
    updateButtons();
}

}  // namespace app
