#pragma once

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <string>

#include "app/anchored_panel.h"
#include "app/data_grid.h"
#include "app/data_navigator.h"
#include "app/lookup_combo_box.h"
#include "app/viewer_settings.h"
#include "display/header_filter.h"
#include "store/data_source.h"
#include "store/database.h"
#include "store/query.h"

namespace app {
class DecodedView;
class QuickFilter;
class TextPanes;
// The text panes' font size at start, in points.
inline constexpr int kPaneFontPoints = 10;
}  // namespace app

// The main window: every object the program uses, its layout and menu, the status line, the
// activation sequence, the Exit command and the handlers of the lists, the text and the View
// and Help menus. Components are public members under their own names.
class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Non-visual components. The connection comes first: the queries refer to it.
    store::Database CabDataDatabase;
    store::Query DBInfoQuery{CabDataDatabase};
    store::Query FolderQuery{CabDataDatabase};
    store::Query MailQuery{CabDataDatabase};
    store::Query MailQuery2{CabDataDatabase};
    store::Query TextQuery{CabDataDatabase};
    store::DataSource FolderDataSource;
    store::DataSource MailDataSource;
    store::DataSource TextDataSource;

    // Controls, in the order they are created (a later one lies above an earlier one).
    app::AnchoredPanel* ClientPanel = nullptr;
    QLabel* NMailsLabel = nullptr;
    app::DataGrid* MailGrid = nullptr;
    app::DataNavigator* MailNavigator = nullptr;
    QPlainTextEdit* TextDataRichEdit = nullptr;
    app::LookupComboBox* FolderDBLookupComboBox = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusLine = nullptr;
    QPlainTextEdit* MailTextRichEdit = nullptr;
    QPushButton* ExitButton = nullptr;
    app::SplitHandle* MailSplitter = nullptr;

    // The main menu.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* miFile = nullptr;
    QAction* miFOpen = nullptr;
    QMenu* miFRecent = nullptr;
    QAction* miFN1 = nullptr;
    QAction* miFPrint = nullptr;
    QAction* miFExportPdf = nullptr;
    QAction* miFN2 = nullptr;
    QAction* miFExit = nullptr;
    QMenu* miView = nullptr;
    QAction* miVIncFont = nullptr;
    QAction* miVDecFont = nullptr;
    QAction* miVResetFont = nullptr;  // no menu item: Ctrl+0
    QAction* N1 = nullptr;
    QAction* miVHeaderAll = nullptr;
    QAction* miVHeaderNormal = nullptr;
    QAction* miVHeaderSimple = nullptr;
    QActionGroup* HeaderGroup = nullptr;
    QAction* miVN2 = nullptr;
    QAction* miVWordWrap = nullptr;
    QMenu* miHelp = nullptr;
    QAction* miHHelp = nullptr;
    QAction* miHN1 = nullptr;
    QAction* miHAbout = nullptr;
    // The View menu's "&Decode MIME", the decoded grid cells and the attachment row.
    app::DecodedView* DecodedView = nullptr;
    // Ctrl+F: the field above the grid that filters the folder's messages.
    app::QuickFilter* QuickFilter = nullptr;
    // How the current message's text reaches the panes (long texts on another thread).
    app::TextPanes* TextPanes = nullptr;

    // Fields. StorePath: a store file opened by hand (the command line, File > Open); empty for
    // the store the registry names.
    QString StorePath;
    std::string DBDir;
    double DBVersion = 0;
    qint32 HeaderLevel = 0;

    // The status line: set replaces the whole text, append adds to its end. Each text written
    // is painted at once, before the work that follows it.
    QString statusText() const;
    void SetStatus(const QString& text);
    void AppendStatus(const QString& text);

    // Change notifications of the lists and the text load.
    void FolderDataSourceDataChange();
    void MailDataSourceDataChange();
    void UpdateMail();
    void UpdateText();

    // The activation sequence (once per run, on the first activation) and the Exit command.
    void FormActivate();
    void Quit();
    bool activated() const { return activated_; }

    // Help menu.
    void About();
    void HelpButtonClick();

    // View menu.
    void miVWordWrapClick();
    void miVIncFontClick();
    void miVDecFontClick();
    void resetFontSize();
    void miVHeaderSimpleClick();
    void miVHeaderNormalClick();
    void miVHeaderAllClick();

    // Makes the window, frame included, fit within `available` (a screen's free area).
    void fitInto(const QRect& available);

    // Opening a store by hand: the current one is closed and the new one connected and listed.
    void OpenStore(const QString& path);
    void miFOpenClick();
    // The store now connected, as its path or data source ("" when none); the five last opened.
    QString storeName() const;
    const QStringList& recentStores() const { return recentStores_; }

    // The settings file: read now unless `reset` (then the first-run defaults hold), written
    // when the window closes. Without a call nothing is read or written.
    void useSettingsFile(const QString& path, bool reset = false);
    void applySettings(const app::ViewerSettings& settings);
    app::ViewerSettings currentSettings();
    void saveSettings();

    // File > Print... and Export as PDF...: the display pane's text, the subject as the title.
    void miFPrintClick();
    void miFExportPdfClick();
    QString documentTitle() const;
    void printTo(QPrinter& printer);

    // The counts label again, "n of N" while the quick filter leaves messages out.
    void refreshCounts();

    void FilterHeaders();
    // Whether the panes are still loading a long text (the display pane says so meanwhile).
    bool textLoading() const;
    // The current message's text as stored, which the raw text pane shows.
    const QString& rawText() const { return rawText_; }
    void ConnectDatabase(bool UseDatabaseFile);
    void ConnectStoreFile(const QString& path);
    double GetDBVersion();

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class app::TextPanes;  // sets rawText_
    void activateOnce();
    void openLists();
    void closeStore();
    void showNotConnected();
    QString startFolder() const;
    void rememberFolder();
    void addRecentStore(const QString& path);
    void rebuildRecentMenu();
    void createControls();
    void createMenu();
    void wireDataSources();
    void setCountsCaption(const QString& text);
    void updateMinimumSize();
    void changeFontSize(int delta);
    // Connects an action or button to a handler behind the default error handler.
    void connectTriggered(QAction* action, void (TForm1::*handler)());

    bool activated_ = false;
    bool geometryRestored_ = false;  // the settings gave the window its place and size
    store::DataLink textLink_;
    QString rawText_;
    QStringList failures_;  // why the last connection's attempts failed
    qint32 startHeaderLevel_ = display::Normal;
    QMap<QString, QString> lastFolders_;  // per store, the folder last chosen
    QStringList recentStores_;
    QString settingsPath_;
};
