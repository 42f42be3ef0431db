#pragma once

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <string>

#include "app/anchored_panel.h"
#include "app/data_grid.h"
#include "app/data_navigator.h"
#include "app/lookup_combo_box.h"
#include "store/data_source.h"
#include "store/database.h"
#include "store/query.h"

namespace app {
class DecodedView;
}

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

    // The main menu.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* miFile = nullptr;
    QAction* miFExit = nullptr;
    QMenu* miView = nullptr;
    QAction* miVIncFont = nullptr;
    QAction* miVDecFont = nullptr;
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

    // Fields.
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
    void miVHeaderSimpleClick();
    void miVHeaderNormalClick();
    void miVHeaderAllClick();

    void FilterHeaders();
    void ConnectDatabase(bool UseDatabaseFile);
    double GetDBVersion();

  protected:
    bool event(QEvent* event) override;

  private:
    void createControls();
    void createMenu();
    void wireDataSources();
    void setCountsCaption(const QString& text);
    void changeFontSize(int delta);
    // Connects an action or button to a handler behind the default error handler.
    void connectTriggered(QAction* action, void (TForm1::*handler)());

    bool activated_ = false;
    store::DataLink textLink_;
};
