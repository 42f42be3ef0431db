// TForm1: creation of the components, layout, menu and the status line.
#include "app/main_form.h"
#include "app/find_in_store.h"
#include "app/translation.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QWindow>

#include "app/app_title.h"
#include "app/decoded_view.h"
#include "app/export_commands.h"
#include "app/fonts.h"
#include "app/guard.h"
#include "app/pane_text.h"
#include "app/quick_filter.h"
#include "app/text_panes.h"
#include "store/schema.h"

namespace {

constexpr QSize kClientSize(633, 434);
constexpr int kStatusBarHeight = 18;
// The least the message list (title row and three rows) and the text panes keep of the split.
constexpr int kListMinimumHeight = 64;
constexpr int kPanesMinimumHeight = 48;

// A field name of the schema as Qt text.
QString name(std::string_view field) {
    return QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
}

void setStatement(store::Query& query, const auto& lines) {
    query.clearSql();
    for (std::string_view line : lines)
        query.addSql(std::string(line));
}

QPlainTextEdit* createPane(QWidget* parent, const QString& name, const QString& accessibleName) {
    auto* pane = new app::TextPane(parent);
    pane->setObjectName(name);
    pane->setAccessibleName(accessibleName);
    pane->setReadOnly(true);
    pane->setTabChangesFocus(true);
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Wrapped lines break at the pane's width. Looking for a word boundary first costs time
    // that grows with the square of a line's length, which hangs the window on a stored line
    // of a megabyte without spaces.
    pane->setWordWrapMode(QTextOption::WrapAnywhere);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font(app::kGothic);
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(app::kPaneFontPoints);
    pane->setFont(font);
    return pane;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    app::installFontSubstitutions();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(app::applicationTitle());
    setFont(app::pixelFont(QStringLiteral("Arial"), 11));

    CabDataDatabase.setDriverName("Microsoft Access Driver (*.mdb)");
    setStatement(FolderQuery, store::schema::kFolderSql);
    setStatement(MailQuery, store::schema::kMailSql);
    setStatement(MailQuery2, store::schema::kUnreadSql);
    TextQuery.addSql(std::string(store::schema::kInitialTextSql));
    FolderDataSource.setDataSet(&FolderQuery);
    MailDataSource.setDataSet(&MailQuery);
    TextDataSource.setDataSet(&TextQuery);

    createControls();
    createMenu();
    wireDataSources();
    DecodedView = new app::DecodedView(*this);
    TextPanes = new app::TextPanes(*this);
    app::installFindInStore(this);
    QuickFilter = new app::QuickFilter(*this);
    // Every caption in the installed language (unchanged under an English or C locale).
    app::translateTree(this);

    resize(kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height());
    updateMinimumSize();
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
    const QSize panelSize(kClientSize.width(), kClientSize.height() - kStatusBarHeight);
    ClientPanel = new app::AnchoredPanel(panelSize, this);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    ClientPanel->setAutoFillBackground(true);
    ClientPanel->setBackgroundRole(QPalette::Button);
    setCentralWidget(ClientPanel);
    using app::Anchor;

    NMailsLabel = new QLabel(QStringLiteral("Number of Messages"), ClientPanel);
    NMailsLabel->setObjectName(QStringLiteral("NMailsLabel"));
    NMailsLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    NMailsLabel->setAccessibleName(NMailsLabel->text());
    ClientPanel->place(NMailsLabel, {448, 16, 103, 14}, Anchor::Top | Anchor::Right, true);

    MailGrid = new app::DataGrid(MailDataSource,
                                 {{name(store::schema::kDataTitle), QStringLiteral("Subject")},
                                  {name(store::schema::kDataTime), QStringLiteral("Date")},
                                  {name(store::schema::kUserId), QStringLiteral("UserID")},
                                  {name(store::schema::kUserName), QStringLiteral("UserName")},
                                  {name(store::schema::kIsRead), QStringLiteral("IsRead")}},
                                 ClientPanel);
    MailGrid->setObjectName(QStringLiteral("MailGrid"));
    MailGrid->setAccessibleName(QStringLiteral("Messages"));
    MailGrid->setFont(app::pixelFont(app::kPGothic, 12));
    MailGrid->horizontalHeader()->setFont(app::pixelFont(QStringLiteral("Arial"), 12));
    MailGrid->verticalHeader()->setFixedWidth(16);
    MailGrid->verticalHeader()->setDefaultSectionSize(MailGrid->fontMetrics().height() + 4);
    MailGrid->horizontalHeader()->setDefaultSectionSize(64);
    MailGrid->setColumnWidth(0, 284);
    // The dates of the list in the locale's format, never narrower than designed.
    MailGrid->setContentWidth(1, 100);
    MailGrid->setColumnWidth(2, 182);
    // UserName and IsRead have no width of their own: their fields' widths, when the list opens.
    MailGrid->setFieldWidth(3);
    MailGrid->setFieldWidth(4);
    // Unread messages in bold.
    MailGrid->gridModel()->setUnreadField(QStringLiteral("IsRead"));
    ClientPanel->place(MailGrid, {0, 32, 632, 129}, Anchor::Left | Anchor::Top | Anchor::Right,
                       false, app::Split::Above);

    MailNavigator = new app::DataNavigator(MailDataSource, ClientPanel);
    MailNavigator->setObjectName(QStringLiteral("MailNavigator"));
    ClientPanel->place(MailNavigator, {192, 8, 112, 25}, Anchor::Left | Anchor::Top);

    TextDataRichEdit = createPane(ClientPanel, QStringLiteral("TextDataRichEdit"),
                                  QStringLiteral("Message source"));
    // The raw pane lies under the display pane: centring on scroll spares it the layout of its
    // last page that finding the scroll range takes on every new text, which no one sees.
    TextDataRichEdit->setCenterOnScroll(true);
    ClientPanel->place(TextDataRichEdit, {0, 168, 633, 247},
                       Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom, false,
                       app::Split::Below);

    FolderDBLookupComboBox =
        new app::LookupComboBox(FolderDataSource, name(store::schema::kFolderName), ClientPanel);
    FolderDBLookupComboBox->setObjectName(QStringLiteral("FolderDBLookupComboBox"));
    FolderDBLookupComboBox->setAccessibleName(QStringLiteral("Folder"));
    FolderDBLookupComboBox->setFont(app::pixelFont(app::kPGothic, 13));
    ClientPanel->place(FolderDBLookupComboBox, {16, 0, 161, 21}, Anchor::Left | Anchor::Top);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFixedHeight(kStatusBarHeight);
    // The platform's status-bar font, not the window's.
    StatusBar1->setFont(QApplication::font("QStatusBar"));
    StatusLine = new QLabel(StatusBar1);
    StatusLine->setFont(StatusBar1->font());
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setTextFormat(Qt::PlainText);
    StatusLine->setMinimumWidth(0);
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addPermanentWidget(StatusLine, 1);
    setStatusBar(StatusBar1);

    MailTextRichEdit =
        createPane(ClientPanel, QStringLiteral("MailTextRichEdit"), QStringLiteral("Message"));
    MailTextRichEdit->setPlainText(QStringLiteral("MailTextRichEdit"));
    // The display pane covers the raw pane (but for its right edge): filled with the panel's own
    // background it counts as opaque, so that a change of the raw pane paints nothing beneath.
    MailTextRichEdit->setBackgroundRole(ClientPanel->backgroundRole());
    MailTextRichEdit->setAutoFillBackground(true);
    ClientPanel->place(MailTextRichEdit, {0, 168, 632, 249},
                       Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom, false,
                       app::Split::Below);

    // The bar in the gap between the list and the panes: dragged, the list grows or shrinks.
    MailSplitter = new app::SplitHandle(ClientPanel);
    MailSplitter->setObjectName(QStringLiteral("MailSplitter"));
    MailSplitter->setAccessibleName(QStringLiteral("Divider between the messages and the text"));
    ClientPanel->place(MailSplitter, {0, 161, 633, 7}, Anchor::Left | Anchor::Top | Anchor::Right,
                       false, app::Split::Handle);
    ClientPanel->setSplitMinimums(kListMinimumHeight, kPanesMinimumHeight);

    ExitButton = new QPushButton(QStringLiteral("E&xit"), ClientPanel);
    ExitButton->setObjectName(QStringLiteral("ExitButton"));
    ExitButton->setAccessibleName(QStringLiteral("Exit"));
    ClientPanel->place(ExitButton, {560, 0, 57, 17}, Anchor::Top | Anchor::Right);
    connect(ExitButton, &QPushButton::clicked, this,
            [this] { app::runGuarded(this, [this] { Quit(); }); });

    NMailsLabel->setFocusPolicy(Qt::NoFocus);
    // The raw pane always lies under the display pane: a Tab into it would lose the focus.
    TextDataRichEdit->setFocusPolicy(Qt::NoFocus);
    StatusLine->setFocusPolicy(Qt::NoFocus);
    setTabOrder(MailGrid, TextDataRichEdit);
    setTabOrder(TextDataRichEdit, FolderDBLookupComboBox);
    setTabOrder(FolderDBLookupComboBox, MailTextRichEdit);
    setTabOrder(MailTextRichEdit, ExitButton);
}

void TForm1::connectTriggered(QAction* action, void (TForm1::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { app::runGuarded(this, [&] { (this->*handler)(); }); });
}

void TForm1::createMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    auto named = [](auto* object, const char* name) {
        object->setObjectName(QLatin1String(name));
        return object;
    };

    miFile = named(MainMenu1->addMenu(QStringLiteral("&File")), "miFile");
    miFExit = named(miFile->addAction(QStringLiteral("E&xit")), "miFExit");
    miFExit->setShortcut(QKeySequence::Quit);
    connectTriggered(miFExit, &TForm1::Quit);
    // Opening a store by hand, before Exit.
    miFOpen = named(new QAction(app::uiText("&Open Mail Store..."), this), "miFOpen");
    miFOpen->setShortcut(QKeySequence::Open);
    miFile->insertAction(miFExit, miFOpen);
    miFRecent = named(new QMenu(app::uiText("&Recent Stores"), this), "miFRecent");
    miFile->insertMenu(miFExit, miFRecent);
    miFN1 = named(miFile->insertSeparator(miFExit), "miFN1");
    miFPrint = named(new QAction(app::uiText("&Print..."), this), "miFPrint");
    miFPrint->setShortcut(QKeySequence::Print);
    miFile->insertAction(miFExit, miFPrint);
    miFExportPdf = named(new QAction(app::uiText("Export as P&DF..."), this), "miFExportPdf");
    miFile->insertAction(miFExit, miFExportPdf);
    miFN2 = named(miFile->insertSeparator(miFExit), "miFN2");
    connectTriggered(miFOpen, &TForm1::miFOpenClick);
    connectTriggered(miFPrint, &TForm1::miFPrintClick);
    connectTriggered(miFExportPdf, &TForm1::miFExportPdfClick);
    rebuildRecentMenu();
    new app::ExportCommands(this);

    miView = named(MainMenu1->addMenu(QStringLiteral("&View")), "miView");
    miVIncFont = named(miView->addAction(QStringLiteral("Increace &Font")), "miVIncFont");
    miVDecFont = named(miView->addAction(QStringLiteral("Decrease Fon&t")), "miVDecFont");
    N1 = named(miView->addSeparator(), "N1");
    HeaderGroup = named(new QActionGroup(this), "HeaderGroup");
    HeaderGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    miVHeaderAll = named(miView->addAction(QStringLiteral("Headers: All")), "miVHeaderAll");
    miVHeaderNormal =
        named(miView->addAction(QStringLiteral("Headers: Normal")), "miVHeaderNormal");
    miVHeaderSimple = named(miView->addAction(QStringLiteral("Headers: Brief")), "miVHeaderSimple");
    for (QAction* item : {miVHeaderAll, miVHeaderNormal, miVHeaderSimple}) {
        item->setCheckable(true);
        HeaderGroup->addAction(item);
    }
    miVHeaderNormal->setChecked(true);
    miVN2 = named(miView->addSeparator(), "miVN2");
    miVWordWrap = named(miView->addAction(QStringLiteral("Wra&p Long Lines")), "miVWordWrap");
    miVWordWrap->setCheckable(true);
    // Shortcuts of the font commands; Ctrl+0 goes back to the starting size.
    miVIncFont->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    miVDecFont->setShortcut(QKeySequence::ZoomOut);
    miVResetFont = named(new QAction(this), "miVResetFont");
    miVResetFont->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    addAction(miVResetFont);
    connectTriggered(miVIncFont, &TForm1::miVIncFontClick);
    connectTriggered(miVDecFont, &TForm1::miVDecFontClick);
    connectTriggered(miVResetFont, &TForm1::resetFontSize);
    connectTriggered(miVHeaderAll, &TForm1::miVHeaderAllClick);
    connectTriggered(miVHeaderNormal, &TForm1::miVHeaderNormalClick);
    connectTriggered(miVHeaderSimple, &TForm1::miVHeaderSimpleClick);
    // Choosing the item does not itself turn its mark over: the handler does.
    connect(miVWordWrap, &QAction::triggered, this, [this](bool checked) {
        {
            const QSignalBlocker blocker(miVWordWrap);
            miVWordWrap->setChecked(!checked);
        }
        app::runGuarded(this, [this] { miVWordWrapClick(); });
    });

    miHelp = named(MainMenu1->addMenu(QStringLiteral("&Help")), "miHelp");
    miHHelp = named(miHelp->addAction(QStringLiteral("&Help")), "miHHelp");
    miHHelp->setShortcut(QKeySequence::HelpContents);
    miHN1 = named(miHelp->addSeparator(), "miHN1");
    miHAbout = named(miHelp->addAction(QStringLiteral("&About...")), "miHAbout");
    connectTriggered(miHHelp, &TForm1::HelpButtonClick);
    connectTriggered(miHAbout, &TForm1::About);
}

void TForm1::wireDataSources() {
    FolderDataSource.onDataChange = [this] { FolderDataSourceDataChange(); };
    MailDataSource.onDataChange = [this] { MailDataSourceDataChange(); };
    // The raw text pane shows TextData of the text query's current row; empty while closed.
    textLink_ = TextDataSource.addLink([this](store::DataEvent event) {
        std::string text;
        if (event != store::DataEvent::Closed && TextQuery.recNo() >= 0)
            text = TextQuery.fieldAsText(std::string(store::schema::kTextData));
        TextPanes->setStored(std::move(text));
    });
}

QString TForm1::statusText() const {
    return StatusLine->text();
}

void TForm1::SetStatus(const QString& text) {
    if (text == StatusLine->text())
        return;
    StatusLine->setText(text);
    StatusLine->repaint();
}

void TForm1::AppendStatus(const QString& text) {
    SetStatus(StatusLine->text() + text);
}

void TForm1::setCountsCaption(const QString& text) {
    NMailsLabel->setText(text);
    NMailsLabel->setAccessibleName(text);
    ClientPanel->relayout();
    updateMinimumSize();
}

void TForm1::updateMinimumSize() {
    // No control may cover another: the counts label, which grows to the left, stops short of
    // the navigator; the list and the panes keep their minimum heights.
    const QRect navigator = MailNavigator->geometry();
    const int labelRightMargin = kClientSize.width() - (448 + 103);
    ClientPanel->setMinimumSize(
        navigator.right() + 1 + 8 + NMailsLabel->sizeHint().width() + labelRightMargin,
        // The panel's design height less what the list (129) and the raw pane (247) can give.
        kClientSize.height() - kStatusBarHeight - (129 - kListMinimumHeight) -
            (247 - kPanesMinimumHeight));
}

void TForm1::fitInto(const QRect& available) {
    // The window with its frame within the screen's free area, never below its minimum size.
    const QSize frame = frameGeometry().size() - size();
    const QSize room = available.size() - frame;
    const QSize fitted =
        size().boundedTo(room).expandedTo(minimumSizeHint()).expandedTo(minimumSize());
    if (fitted != size())
        resize(fitted);
    QRect outer = frameGeometry();
    if (!available.contains(outer)) {
        outer.moveLeft(
            std::clamp(outer.left(), available.left(),
                       std::max(available.left(), available.right() - outer.width() + 1)));
        outer.moveTop(
            std::clamp(outer.top(), available.top(),
                       std::max(available.top(), available.bottom() - outer.height() + 1)));
        move(outer.topLeft());
    }
}

bool TForm1::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::StatusTip:
            // The status line shows only what the program writes to it.
            return true;
        case QEvent::WindowActivate:
        case QEvent::WindowStateChange: {
            const bool result = QMainWindow::event(event);
            activateOnce();
            return result;
        }
        default:
            return QMainWindow::event(event);
    }
}

void TForm1::activateOnce() {
    // The first activation of a window that is not minimised; a window started minimised is
    // activated when it is first restored.
    if (activated_ || !isActiveWindow() || isMinimized())
        return;
    // A window can become active before it is on the screen; the status line's texts must be
    // seen while the connection steps run, so the sequence waits until the window is exposed.
    QWindow* window = windowHandle();
    if (window != nullptr && !window->isExposed()) {
        window->installEventFilter(this);
        return;
    }
    activated_ = true;
    // On the first run a window larger than the screen (a high scale factor) is made to fit.
    if (!geometryRestored_ && screen() != nullptr)
        fitInto(screen()->availableGeometry());
    app::runGuarded(this, [this] { FormActivate(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        // After the window's first paint.
        QMetaObject::invokeMethod(this, &TForm1::activateOnce, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}
