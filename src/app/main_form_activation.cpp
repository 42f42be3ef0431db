// TForm1: the activation sequence, the connection steps and the Exit command.
#include <QLocale>

#include "app/cell_text.h"
#include "app/main_form.h"
#include "app/wait_cursor.h"
#include "display/header_filter.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/value_text.h"
#include "store/wine/registry.h"

void TForm1::ConnectDatabase(bool UseDatabaseFile) {
    store::ConnectDatabase(
        CabDataDatabase, DBDir, UseDatabaseFile,
        [this](const std::string& text) { SetStatus(QString::fromStdString(text)); });
}

double TForm1::GetDBVersion() {
    return store::GetDBVersion(DBInfoQuery);
}

void TForm1::FormActivate() {
    const app::WaitCursor wait;
    HeaderLevel = display::Normal;
    if (!CabDataDatabase.connected()) {
        DBDir = store::GetDatabaseDir();
        ConnectDatabase(!DBDir.empty());
        if (!CabDataDatabase.connected()) {
            AppendStatus(QStringLiteral(" Create ODBC DSN named \"OrvaneCabData\"."));
            return;
        }
    }
    DBVersion = GetDBVersion();
    if (DBVersion > 0)
        AppendStatus(QStringLiteral(" The DB version is %1.")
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
    FolderDBLookupComboBox->setKeyValue(
        QString::fromUtf8(store::schema::kInboxName.data(),
                          static_cast<qsizetype>(store::schema::kInboxName.size())));
    MailGrid->setFocus();
}

void TForm1::Quit() {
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
    close();
}
