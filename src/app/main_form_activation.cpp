// TForm1: the activation sequence, the connection steps and the Exit command.
#include <QDebug>
#include <QLocale>
#include <QStringList>

#include "app/cell_text.h"
#include "app/main_form.h"
#include "app/translation.h"
#include "app/wait_cursor.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/value_text.h"
#include "store/wine/registry.h"

namespace {

// Keeps the engine's reason of each failed attempt: to standard error at once, and for the
// status line's tooltip and the display pane.
struct Reasons {
    QStringList& list;
    void operator()(const std::string& reason) const {
        list << QString::fromStdString(reason);
        qWarning().noquote() << list.back();
    }
};

}  // namespace

void TForm1::ConnectDatabase(bool UseDatabaseFile) {
    // The status line keeps its short texts; why an attempt failed (the host path, the engine's
    // reason) goes to standard error and to the status line's tooltip.
    failures_.clear();
    store::ConnectDatabase(
        CabDataDatabase, DBDir, UseDatabaseFile,
        [this](const std::string& text) { SetStatus(app::statusText(text)); }, Reasons{failures_});
    StatusLine->setToolTip(failures_.join(QLatin1Char('\n')));
}

void TForm1::ConnectStoreFile(const QString& path) {
    failures_.clear();
    store::ConnectStoreFile(
        CabDataDatabase, path.toStdString(),
        [this](const std::string& text) { SetStatus(app::statusText(text)); }, Reasons{failures_});
    StatusLine->setToolTip(failures_.join(QLatin1Char('\n')));
}

double TForm1::GetDBVersion() {
    return store::GetDBVersion(DBInfoQuery);
}

void TForm1::FormActivate() {
    const app::WaitCursor wait;
    HeaderLevel = startHeaderLevel_;
    if (!CabDataDatabase.connected()) {
        // A store named on the command line, else the one the registry names.
        if (StorePath.isEmpty()) {
            DBDir = store::GetDatabaseDir();
            ConnectDatabase(!DBDir.empty());
        } else {
            ConnectStoreFile(StorePath);
        }
        if (!CabDataDatabase.connected()) {
            AppendStatus(app::uiText(" Create ODBC DSN named \"OrvaneCabData\"."));
            showNotConnected();
            return;
        }
    }
    openLists();
}

void TForm1::openLists() {
    if (CabDataDatabase.driverName() == "MSACCESS")
        addRecentStore(storeName());
    DBVersion = GetDBVersion();
    if (DBVersion > 0)
        AppendStatus(app::uiText(" The DB version is %1.")
                         .arg(QString::fromStdString(
                             store::formatGeneral(DBVersion, app::decimalSeparator()))));

    if (!FolderQuery.active())
        FolderQuery.open();
    if (!MailQuery.active())
        MailQuery.open();
    if (!MailQuery2.active())
        MailQuery2.open();
    // A text query left without a statement (the current message has no text) stays closed.
    if (!TextQuery.active() && !TextQuery.sqlLines().empty())
        TextQuery.open();
    FolderDBLookupComboBox->setDropDownRows(static_cast<int>(FolderQuery.recordCount()));
    // The folder last chosen in this store when it still exists, else the inbox.
    FolderDBLookupComboBox->setKeyValue(startFolder());
    MailGrid->setFocus();
}

void TForm1::Quit() {
    closeStore();
    close();
}

void TForm1::closeStore() {
    // The folder this store was left on, for the next time it is opened.
    rememberFolder();
    if (DBInfoQuery.active())
        DBInfoQuery.close();
    if (FolderQuery.active())
        FolderQuery.close();
    if (MailQuery.active())
        MailQuery.close();
    if (MailQuery2.active())
        MailQuery2.close();
    if (TextQuery.active())
        TextQuery.close();
    if (CabDataDatabase.connected())
        CabDataDatabase.setConnected(false);
}
