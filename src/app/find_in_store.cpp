/*
 * Adds Find in Mail Store to the window's Edit menu and keeps a search index in step with the
 * connected store. updateIndex() runs when the window is activated, when the dialog is opened and
 * before each search, and starts the indexer if the store is another one or its file has changed.
 * The indexer reports progress to the status bar and the dialog. Searches go through an index
 * opened on first need, which is closed again when a build ends, the store changes or the index
 * proves damaged. A chosen hit is found again through the form's folder box and mail query.
 */
#include "app/find_in_store.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <filesystem>

#include "app/find_dialog.h"
#include "app/guard.h"
#include "app/main_form.h"
#include "app/search_indexer.h"
#include "app/translation.h"
#include "search/excerpt.h"
#include "search/index.h"
#include "search/index_location.h"

namespace app {
namespace {

// The newest results the list shows; the count says how many there are in all.
constexpr std::size_t kShownResults = 2000;

// What tells that the store file changed: its time and size; empty when it is no file.
std::string storeStamp(const std::string& identity) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(identity, ec);
    // An unreadable time gives an empty stamp, which updateIndex() never takes as unchanged.
    if (ec)
        return {};
    const auto size = std::filesystem::file_size(identity, ec);
    return std::to_string(time.time_since_epoch().count()) + ":" + std::to_string(size);
}

}  // namespace

FindInStore::FindInStore(TForm1* form) : QObject(form), form_(form) {
    setObjectName(QStringLiteral("FindInStore"));
    QMenu* edit = form->findChild<QMenu*>(QStringLiteral("miEdit"));
    // An Edit menu already on the form is reused; otherwise one is put before View.
    if (!edit) {
        edit = new QMenu(QStringLiteral("&Edit"), form->MainMenu1);
        edit->setObjectName(QStringLiteral("miEdit"));
        form->MainMenu1->insertMenu(form->miView->menuAction(), edit);
    }
    miEFindInStore = edit->addAction(QStringLiteral("Find in Mail Store…"));
    miEFindInStore->setObjectName(QStringLiteral("miEFindInStore"));
    miEFindInStore->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    connect(miEFindInStore, &QAction::triggered, this,
            [this] { runGuarded(form_, [this] { showDialog(); }); });

    SearchIndexProgress = new QProgressBar(form->StatusBar1);
    SearchIndexProgress->setObjectName(QStringLiteral("SearchIndexProgress"));
    SearchIndexProgress->setAccessibleName(uiText("Search index"));
    SearchIndexProgress->setMaximumWidth(90);
    SearchIndexProgress->setMaximumHeight(12);
    SearchIndexProgress->setTextVisible(false);
    SearchIndexProgress->setFocusPolicy(Qt::NoFocus);
    SearchIndexProgress->hide();
    form->StatusBar1->addPermanentWidget(SearchIndexProgress, 0);

    indexer_ = new SearchIndexer(this);
    connect(indexer_, &SearchIndexer::progress, this, [this](qint64 done, qint64 total) {
        // A range of 0 to 0 would turn the bar into a busy indicator, so an empty store gets a
        // maximum of 1.
        SearchIndexProgress->setRange(0, static_cast<int>(std::max<qint64>(total, 1)));
        SearchIndexProgress->setValue(static_cast<int>(done));
        SearchIndexProgress->setToolTip(
            uiText("Indexing for search: %1 of %2 messages").arg(done).arg(total));
        SearchIndexProgress->setVisible(done < total);
        if (dialog_)
            dialog_->setIndexProgress(done, total);
    });
    connect(
        indexer_, &SearchIndexer::finished, this, [this](bool, const QString& error) {
            SearchIndexProgress->hide();
            // The builder may have made the file anew: the next search opens it again.
            index_.reset();
            if (!error.isEmpty()) {
                qWarning().noquote()
                    << "orvane-viewer:"
                    << uiText("the search index could not be brought up to date: %1").arg(error);
                // Forgets the stamp of the failed run, so the next updateIndex() tries again even
                // though the store file is the same.
                lastStamp_.clear();
                if (dialog_)
                    dialog_->SearchStatus->setText(uiText("Search index: %1").arg(error));
            }
        });
    // Sends the form's events through eventFilter(), which waits for WindowActivate.
    form->installEventFilter(this);
}

FindInStore::~FindInStore() = default;

bool FindInStore::eventFilter(QObject* watched, QEvent* event) {
    // After the window's own activation handling: the store may be connected now, or changed
    // while the window was in the background.
    if (watched == form_ && event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] { updateIndex(); });
    return QObject::eventFilter(watched, event);
}

// Starts the indexer when there is something to do. A run in progress is left alone, with the
// stamp and rebuild_ as they were, so a later call can still act on them. Without create, a store
// that has no index file yet is not indexed.
void FindInStore::updateIndex(bool create) {
    if (!form_->activated() || !form_->CabDataDatabase.connected() || indexer_->running())
        return;
    const store::Database& db = form_->CabDataDatabase;
    const std::string identity = search::storeIdentity(db.driverName(), db.params());
    std::error_code ec;
    if (!create && !std::filesystem::exists(search::indexPathFor(identity, false), ec))
        return;
    // Taken before the indexer starts: if the store file changes during the run, its stamp will
    // differ at the next call and the index is updated again.
    const std::string stamp = storeStamp(identity);
    // Skips the work when the same store still has the same stamp. An empty stamp or a requested
    // rebuild always goes on.
    if (identity == identity_ && !stamp.empty() && stamp == lastStamp_ && !rebuild_)
        return;
    // The open index belongs to the previous store; searchIndex() opens the right one from the new
    // identity_.
    if (identity != identity_)
        index_.reset();
    identity_ = identity;
    lastStamp_ = stamp;
    indexer_->start(db.driverName(), db.params(), rebuild_);
    // The request has been handed to the indexer; left set, it would force a full rebuild at every
    // call.
    rebuild_ = false;
}

// Opens the index on first use and returns null while updateIndex() has not yet set an identity.
// index_ keeps ownership, so the pointer must not be held across a reset.
search::Index* FindInStore::searchIndex() {
    if (!index_ && !identity_.empty())
        index_ = std::make_unique<search::Index>(search::indexPathFor(identity_), identity_);
    return index_.get();
}

// The dialog is created once and then shown again, with its last query and results still in it.
void FindInStore::showDialog() {
    if (!dialog_) {
        dialog_ = new FindInStoreDialog(
            [this](const search::Query& query) {
                updateIndex(true);
                search::Index* index = searchIndex();
                if (!index)
                    return search::SearchResult{};
                try {
                    return index->search(query, kShownResults);
                } catch (const search::IndexDamaged&) {
                    // The damaged index is closed and the old run cancelled before a rebuild is
                    // asked for. Clearing the stamp and setting rebuild_ gets past the unchanged
                    // check. If the indexer still counts as running, updateIndex() returns early
                    // and rebuild_ stays set for a later call. The error then goes on to the
                    // caller of the search.
                    index_.reset();
                    rebuild_ = true;
                    lastStamp_.clear();
                    indexer_->cancel();
                    updateIndex(true);
                    throw;
                }
            },
            [this](const search::Hit& hit) {
                return search::hitText(form_->CabDataDatabase, form_->DBVersion, hit);
            },
            [this](const search::Hit& hit) { return chooseHit(hit); }, form_);
    }
    updateIndex(true);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    dialog_->SearchEdit->setFocus();
    dialog_->SearchEdit->selectAll();
}

// Selects the hit's folder by name, then looks for the message among the loaded rows. Returns an
// empty string on success, otherwise the reason for the dialog to show.
QString FindInStore::chooseHit(const search::Hit& hit) {
    const QString name = QString::fromStdString(hit.folderName);
    form_->FolderDBLookupComboBox->setKeyValue(name);
    store::Query& mails = form_->MailQuery;
    // Names need not be unique, so the number tells whether the box landed on the hit's own
    // folder.
    if (form_->FolderQuery.fieldAsInteger("FolderNo") != hit.folderNo)
        return uiText(
                   "The message is in another folder named \"%1\"; the folder box chooses "
                   "the first folder of a name.")
            .arg(name);
    const auto& rows = mails.result().rows;
    const auto& columns = mails.result().columns;
    std::size_t column = 0;
    // If no column is called DataNo, column ends equal to the column count, the row loop does not
    // run, and the message counts as not found.
    while (column < columns.size() && columns[column].name != "DataNo")
        ++column;
    for (std::size_t row = 0; mails.active() && column < columns.size() && row < rows.size();
         ++row) {
        const store::Value& v = rows[row][column];
        // The type is checked first, so a value that is no integer is passed over instead of
        // converted.
        if (v.isInteger() && v.toInteger() == hit.dataNo) {
            mails.moveTo(static_cast<std::int64_t>(row));
            form_->MailGrid->setFocus();
            return {};
        }
    }
    return uiText("The message is no longer in the folder \"%1\".").arg(name);
}

FindInStore* installFindInStore(TForm1* form) {
    // The form becomes the QObject parent and deletes the object; callers must not.
    return new FindInStore(form);
}

}  // namespace app
