// TForm1: creation of the components, layout, menu and the status line.
#include "app/main_form.h"
#include "app/find_in_store.h"

#include <QAccessible>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>

#include "app/app_title.h"
#include "app/decoded_view.h"
#include "app/export_commands.h"
#include "app/fonts.h"
#include "app/guard.h"
#include "store/schema.h"

namespace {

constexpr QSize kClientSize(633, 434);
constexpr int kStatusBarHeight = 18;
constexpr int kPaneFontPoints = 10;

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
    auto* pane = new QPlainTextEdit(parent);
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
    font.setPointSize(kPaneFontPoints);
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
    app::installFindInStore(this);

    resize(kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height());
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
    MailGrid->setColumnWidth(1, 100);
    MailGrid->setColumnWidth(2, 182);
    for (int column : {3, 4}) {
        // No width of its own: wide enough for the title.
        const QString title = MailGrid->model()->headerData(column, Qt::Horizontal).toString();
        const int titleWidth =
            QFontMetrics(MailGrid->horizontalHeader()->font()).horizontalAdvance(title) + 12;
        MailGrid->setColumnWidth(column, std::max(64, titleWidth));
    }
    ClientPanel->place(MailGrid, {0, 32, 632, 129}, Anchor::Left | Anchor::Top | Anchor::Right);

    MailNavigator = new app::DataNavigator(MailDataSource, ClientPanel);
    MailNavigator->setObjectName(QStringLiteral("MailNavigator"));
    ClientPanel->place(MailNavigator, {192, 8, 112, 25}, Anchor::Left | Anchor::Top);

    TextDataRichEdit = createPane(ClientPanel, QStringLiteral("TextDataRichEdit"),
                                  QStringLiteral("Message source"));
    ClientPanel->place(TextDataRichEdit, {0, 168, 633, 247},
                       Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom);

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
    StatusLine = new QLabel(StatusBar1);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setTextFormat(Qt::PlainText);
    StatusLine->setMinimumWidth(0);
    StatusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addPermanentWidget(StatusLine, 1);
    setStatusBar(StatusBar1);

    MailTextRichEdit =
        createPane(ClientPanel, QStringLiteral("MailTextRichEdit"), QStringLiteral("Message"));
    MailTextRichEdit->setPlainText(QStringLiteral("MailTextRichEdit"));
    ClientPanel->place(MailTextRichEdit, {0, 168, 632, 249},
                       Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom);

    ExitButton = new QPushButton(QStringLiteral("E&xit"), ClientPanel);
    ExitButton->setObjectName(QStringLiteral("ExitButton"));
    ExitButton->setAccessibleName(QStringLiteral("Exit"));
    ClientPanel->place(ExitButton, {560, 0, 57, 17}, Anchor::Top | Anchor::Right);
    connect(ExitButton, &QPushButton::clicked, this,
            [this] { app::runGuarded(this, [this] { Quit(); }); });

    NMailsLabel->setFocusPolicy(Qt::NoFocus);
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
    connectTriggered(miFExit, &TForm1::Quit);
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
    connectTriggered(miVIncFont, &TForm1::miVIncFontClick);
    connectTriggered(miVDecFont, &TForm1::miVDecFontClick);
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
        QString text;
        if (event != store::DataEvent::Closed && TextQuery.recNo() >= 0) {
            text = QString::fromStdString(
                TextQuery.fieldAsText(std::string(store::schema::kTextData)));
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        }
        TextDataRichEdit->setPlainText(text);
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
}

bool TForm1::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::StatusTip:
            // The status line shows only what the program writes to it.
            return true;
        case QEvent::WindowActivate:
        case QEvent::WindowStateChange: {
            // The first activation of a window that is not minimised; a window started minimised
            // is activated when it is first restored.
            const bool result = QMainWindow::event(event);
            if (!activated_ && isActiveWindow() && !isMinimized()) {
                activated_ = true;
                app::runGuarded(this, [this] { FormActivate(); });
            }
            return result;
        }
        default:
            return QMainWindow::event(event);
    }
}
