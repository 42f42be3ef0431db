#include "app/data_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <algorithm>
#include <optional>

#include "app/cell_text.h"
#include "app/guard.h"
#include "store/query.h"

namespace app {
namespace {

// The column titles. A whole-row selection covers every column, so QHeaderView repaints all of
// its titles on every move of the current row; titles that do not highlight the selection show
// nothing of it and are left alone.
class TitleHeader : public QHeaderView {
  public:
    explicit TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

  protected:
    QRegion visualRegionForSelection(const QItemSelection& selection) const override {
        return highlightSections() ? QHeaderView::visualRegionForSelection(selection) : QRegion();
    }
};

// The list's vertical scroll bar. Qt repaints a scroll bar on every change of its value, range or
// steps, also when the slider stays on the same pixels, as it does for most moves in a list of
// thousands of messages; a paint of Fusion's bar takes some 160 µs (its fills go to Qt's thread
// pool and back). This one repaints for such a change only when the slider moves or resizes, or
// reaches or leaves either end.
class ListScrollBar : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    void sliderChange(SliderChange change) override {
        const Look now = look();
        if (now == shown_)
            return;
        shown_ = now;
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        shown_ = look();
        QScrollBar::paintEvent(event);
    }

  private:
    struct Look {
        QRect slider;
        Qt::Orientation orientation;
        bool valueAtMinimum, valueAtMaximum, positionAtMinimum, positionAtMaximum;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                option.orientation,
                option.sliderValue <= option.minimum,
                option.sliderValue >= option.maximum,
                option.sliderPosition <= option.minimum,
                option.sliderPosition >= option.maximum};
    }
    std::optional<Look> shown_;  // as last painted or last asked to repaint
};

}  // namespace

DataGrid::DataGrid(store::DataSource& source, std::vector<GridColumn> columns, QWidget* parent)
    : QTableView(parent), model_(new GridModel(source, std::move(columns), this)) {
    setVerticalScrollBar(new ListScrollBar(Qt::Vertical, this));
    setHorizontalHeader(new TitleHeader(this));
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    setTabKeyNavigation(false);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);

    connect(model_, &GridModel::currentRowMoved, this, &DataGrid::followQuery);
    connect(model_, &QAbstractItemModel::modelReset, this, &DataGrid::sizeFieldWidthColumns);
    model_->setFont(font());
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::onTitleClicked);

    connect(
        selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current, const QModelIndex&) { onCurrentRowChanged(current); });
}

void DataGrid::setFieldWidth(int column) {
    const int width = std::max(horizontalHeader()->defaultSectionSize(), titleWidth(column));
    setColumnWidth(column, width);
    autoWidths_[column] = {width, 0};
}

void DataGrid::setContentWidth(int column, int minimum) {
    setColumnWidth(column, minimum);
    autoWidths_[column] = {minimum, minimum};
}

int DataGrid::titleWidth(int column) const {
    const QString title = model_->headerData(column, Qt::Horizontal).toString();
    // The title's text and the header section's margins.
    return QFontMetrics(horizontalHeader()->font()).horizontalAdvance(title) + 12;
}

int DataGrid::fieldWidth(int column) const {
    const store::ResultColumn* field = model_->resultColumn(column);
    if (field == nullptr)
        return 0;
    const QFontMetrics metrics(font());
    const int chars = displayWidth(*field);
    if (chars > 0)
        return chars * metrics.horizontalAdvance(QLatin1Char('0')) + 4;
    // A text of unknown size: as wide as its widest value.
    int widest = 0;
    for (int row = 0; row < model_->rowCount(); ++row)
        widest = std::max(
            widest, metrics.horizontalAdvance(model_->index(row, column).data().toString()) + 8);
    return widest;
}

int DataGrid::contentWidth(int column) const {
    // The widest of at most a few hundred rows spread over the list: the texts of one column
    // (dates in one format) differ little in width.
    const QFontMetrics metrics(font());
    const int rows = model_->rowCount();
    const int step = std::max(1, rows / 500);
    int widest = 0;
    for (int row = 0; row < rows; row += step)
        widest = std::max(widest,
                          metrics.horizontalAdvance(model_->index(row, column).data().toString()));
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    return widest + margin + 2;
}

void DataGrid::sizeFieldWidthColumns() {
    const int last = horizontalHeader()->logicalIndex(horizontalHeader()->count() - 1);
    for (auto& [column, automatic] : autoWidths_) {
        // A column the user has resized keeps the user's width (the last one stretches).
        if ((column != last && columnWidth(column) != automatic.width) ||
            model_->resultColumn(column) == nullptr)
            continue;
        automatic.width = automatic.minimum == 0
                              ? std::max(fieldWidth(column), titleWidth(column))
                              : std::max(automatic.minimum, contentWidth(column));
        setColumnWidth(column, automatic.width);
    }
}

bool DataGrid::isCut(const QModelIndex& index) const {
    if (!index.isValid())
        return false;
    QFont cellFont = font();
    if (const QVariant f = index.data(Qt::FontRole); f.isValid())
        cellFont = f.value<QFont>();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    return QFontMetrics(cellFont).horizontalAdvance(index.data().toString()) + margin >
           columnWidth(index.column());
}

bool DataGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (isCut(index))
            QToolTip::showText(help->globalPos(), index.data().toString(), viewport(),
                               visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    return QTableView::viewportEvent(event);
}

void DataGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        model_->setFont(font());
    QTableView::changeEvent(event);
}

void DataGrid::onTitleClicked(int column) {
    int sortColumn = column;
    Qt::SortOrder order = Qt::AscendingOrder;
    if (model_->sortColumn() == column) {
        if (model_->sortOrder() == Qt::AscendingOrder)
            order = Qt::DescendingOrder;
        else
            sortColumn = -1;
    }
    runGuarded(window(), [&] { sortBy(sortColumn, order); });
}

void DataGrid::sortBy(int column, Qt::SortOrder order) {
    model_->sortBy(column, order);
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    horizontalHeader()->setSortIndicator(column, order);
}

QModelIndex DataGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    if ((cursorAction == MoveHome || cursorAction == MoveEnd) && model_->rowCount() > 0) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return model_->index(cursorAction == MoveHome ? 0 : model_->rowCount() - 1, column);
    }
    sideways_ = cursorAction == MoveLeft || cursorAction == MoveRight;
    return QTableView::moveCursor(cursorAction, modifiers);
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    QTableView::keyPressEvent(event);
    sideways_ = false;
}

void DataGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const int x = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (!sideways_)
        horizontalScrollBar()->setValue(x);
}

void DataGrid::followQuery(int row) {
    following_ = true;
    if (row >= 0 && row < model_->rowCount()) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex index = model_->index(row, column);
        selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clear();
    }
    following_ = false;
}

void DataGrid::onCurrentRowChanged(const QModelIndex& current) {
    if (following_ || !current.isValid() || current.row() == model_->currentRow())
        return;
    store::Query* query = model_->source().dataSet();
    if (query == nullptr || !query->active())
        return;
    runGuarded(window(), [&] { query->moveTo(model_->resultRow(current.row())); });
}

}  // namespace app
