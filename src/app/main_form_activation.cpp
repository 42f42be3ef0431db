// TForm1: the activation sequence, the connection steps and the Exit command.
#include <QDebug>
#include <QLocale>
#include <QStringList>

#include "app/cell_text.h"
#include "app/main_form.h"
#include "app/wait_cursor.h"
#include "store/connection.h"
#include "store/registry.h"
#include "store/schema.h"

void TForm1::ConnectDatabase(bool UseDatabaseFile) {
    // The status line keeps its short texts; why an attempt failed (the host path, the engine's
    // reason) goes to standard error and to the status line's tooltip.
    QStringList reasons;
    store::ConnectDatabase(
        CabDataDatabase, DBDir, UseDatabaseFile,
        [this](const std::string& text) { SetStatus(QString::fromStdString(text)); },
        [&reasons](const std::string& reason) {
            reasons << QString::fromStdString(reason);
            qWarning().noquote() << reasons.back();
        });
    StatusLine->setToolTip(reasons.join(QLatin1Char('\n')));
}

double TForm1::GetDBVersion() {
    return store::GetDBVersion(DBInfoQuery);
}

void TForm1::FormActivate() {
    const app::WaitCursor wait;
    HeaderLevel = 2;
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
