// TForm1: opening a mail store by hand (File > Open Mail Store..., Recent Stores, the command
// line), and what the display pane says when no store connects.
#include <QDir>
#include <QFileInfo>

#include "app/guard.h"
#include "app/main_form.h"
#include "app/modal.h"
#include "app/translation.h"
#include "app/wait_cursor.h"
#include "store/schema.h"
#include "store/wine/wine_prefix.h"

namespace {

// applySettings cuts the list it reads to the same number, with a literal 5.
constexpr int kRecentStores = 5;

QString inboxName() {
    return QString::fromUtf8(store::schema::kInboxName.data(),
                             static_cast<qsizetype>(store::schema::kInboxName.size()));
}

}  // namespace

// The result is the store's key in lastFolders_ and, for MSACCESS, its entry in the recent list.
// It is built from the connection, StorePath and DBDir, so it must be asked for before any of them
// changes.
QString TForm1::storeName() const {
    if (!CabDataDatabase.connected())
        return {};
    if (CabDataDatabase.driverName() != "MSACCESS")
        return QStringLiteral("ODBC DSN=") + QString::fromUtf8(store::schema::kOdbcDsn.data());
    if (!StorePath.isEmpty())
        return StorePath;
    return QString::fromStdString(DBDir) + QLatin1Char('\\') +
           QString::fromUtf8(store::schema::kStoreFileName.data());
}

// The lookup needs the folder box filled, so openLists calls this after opening FolderQuery. A
// store without a remembered folder gives an empty name and falls through to the inbox.
QString TForm1::startFolder() const {
    const QString last = lastFolders_.value(storeName());
    if (!last.isEmpty() && FolderDBLookupComboBox->findText(last) >= 0)
        return last;
    return inboxName();
}

// Without a connected store or a chosen row nothing is written, and the folder recorded earlier
// stays.
void TForm1::rememberFolder() {
    const QString store = storeName();
    if (!store.isEmpty() && FolderDBLookupComboBox->currentIndex() >= 0)
        lastFolders_[store] = FolderDBLookupComboBox->currentText();
}

void TForm1::showNotConnected() {
    // In plain words: what was tried, why it failed, and what to do.
    QStringList text{app::uiText("No mail store could be opened."), QString(),
                     app::uiText("What was tried:")};
    // OpenStore clears DBDir too but sets StorePath, so for a store opened by hand the registry is
    // not mentioned.
    if (StorePath.isEmpty() && DBDir.empty())
        text << app::uiText(
                    "- ORVANE MANAGER's registry in the Wine prefix %1 names no mail store "
                    "directory (the value DatabaseDir).")
                    .arg(QString::fromStdString(store::winePrefixDir()));
    for (const QString& reason : failures_)
        text << QStringLiteral("- ") + reason;
    text << QString() << app::uiText("What to do:")
         << app::uiText(
                "- If ORVANE MANAGER runs in another Wine prefix, set WINEPREFIX to it (or start "
                "the viewer with --prefix DIR).")
         << app::uiText("- Open a mail store file with File > Open Mail Store... (Ctrl+O).")
         << app::uiText(
                "- Or create an ODBC data source named \"OrvaneCabData\" for the mail store.");
    MailTextRichEdit->setPlainText(text.join(QLatin1Char('\n')));
    // MailDataSourceDataChange hides this pane over an empty folder, which would leave the message
    // unseen.
    MailTextRichEdit->show();
}

void TForm1::OpenStore(const QString& path) {
    const app::WaitCursor wait;
    // Every query closed and the connection dropped, then the connection steps for the new path
    // and the lists opened again.
    closeStore();
    // This must follow closeStore, which reads the chosen folder from this box.
    FolderDBLookupComboBox->clearKeyValue();
    TextQuery.clearSql();
    // UpdateText may have left the query without a statement, and openLists would then not open
    // it.
    TextQuery.addSql(std::string(store::schema::kInitialTextSql));
    // StorePath changes only after closeStore, which files the old store's folder under a name
    // built from the old path.
    StorePath = path;
    DBDir.clear();
    DBVersion = 0;
    setCountsCaption(app::uiText("Number of Messages"));
    ConnectStoreFile(path);
    if (!CabDataDatabase.connected()) {
        AppendStatus(app::uiText(" Create ODBC DSN named \"OrvaneCabData\"."));
        showNotConnected();
        return;
    }
    openLists();
}

void TForm1::miFOpenClick() {
    // The prefix's drive C:, where ORVANE MANAGER keeps its data.
    const QString driveC = QString::fromStdString(store::winePrefixDir()) + "/drive_c";
    const QString start = !StorePath.isEmpty()    ? QFileInfo(StorePath).absolutePath()
                          : QDir(driveC).exists() ? driveC
                                                  : QDir::homePath();
    const QString path =
        app::chooseFile(this, {app::uiText("Open Mail Store"), start,
                               app::uiText("Mail stores (*.mdb *.MDB);;All files (*)"), false});
    if (!path.isEmpty())
        OpenStore(path);
}

// Removing before prepending keeps each path once and moves it to the front: A, B, C with C opened
// again becomes C, A, B. A sixth path pushes out the last one.
void TForm1::addRecentStore(const QString& path) {
    recentStores_.removeAll(path);
    recentStores_.prepend(path);
    while (recentStores_.size() > kRecentStores)
        recentStores_.removeLast();
    rebuildRecentMenu();
}

void TForm1::rebuildRecentMenu() {
    miFRecent->clear();
    for (const QString& path : recentStores_) {
        // A menu takes a single ampersand as the mark of a shortcut letter, so a folder R&D is
        // written R&&D to show as it is. The item's data and the handler keep the plain path.
        QAction* item = miFRecent->addAction(QString(path).replace(QLatin1Char('&'), "&&"));
        item->setData(path);
        connect(item, &QAction::triggered, this,
                [this, path] { app::runGuarded(this, [&] { OpenStore(path); }); });
    }
    miFRecent->setEnabled(!recentStores_.isEmpty());
}
