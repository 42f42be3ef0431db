// The export commands of the File menu; see export_commands.h.
#include "app/export_commands.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QThread>

#include "app/app_title.h"
#include "app/export_dialog.h"
#include "app/guard.h"
#include "app/main_form.h"
#include "app/modal.h"
#include "app/translation.h"
#include "mail/mime_message.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/schema.h"

namespace app {

namespace schema = store::schema;

namespace {

// Made at first use and shared by the whole program. An empty member means that the real dialog is
// shown.
ExportChoosers& choosers() {
    static ExportChoosers c;
    return c;
}

ExportProgressHook& progressHook() {
    static ExportProgressHook hook;
    return hook;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A chooser that is set replaces the dialog entirely. No value means that the user cancelled,
// which exportFolders takes as the end of the command.
std::optional<exporting::ExportOptions> askOptions(QWidget* parent, const QString& what) {
    if (choosers().exportOptions)
        return choosers().exportOptions(parent, what);
    ExportDialog dialog(parent, what, [](QWidget* p, const QString& start) {
        return QFileDialog::getExistingDirectory(p, uiText("Target folder"), start);
    });
    if (execModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.options();
}

// An empty path stands for a cancelled choice.
QString askMessagePath(QWidget* parent, const QString& suggested) {
    if (choosers().messagePath)
        return choosers().messagePath(parent, suggested);
    return chooseFile(
        parent, {uiText("Save Message As"), suggested, uiText("Mail messages (*.eml)"), true});
}

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, parent);
    execModal(box);
}

// The current message of the grid as the export reads it.
exporting::MessageEntry currentMessage(const store::Query& mail) {
    exporting::MessageEntry m;
    m.dataNo = mail.fieldAsInteger(std::string(schema::kDataNo));
    m.dataType = mail.fieldAsInteger(std::string(schema::kDataType));
    m.subject = mail.fieldAsText(std::string(schema::kDataTitle));
    m.userId = mail.fieldAsText(std::string(schema::kUserId));
    m.userName = mail.fieldAsText(std::string(schema::kUserName));
    const store::Value& when = mail.field(std::string(schema::kDataTime));
    // Any other kind of value leaves dataTime as MessageEntry sets it up.
    if (when.isDateTime())
        m.dataTime = when.toDateTime();
    const store::Value& read = mail.field(std::string(schema::kIsRead));
    // The flag may arrive as a boolean or as an integer, where any number but 0 counts as read. A
    // value of another kind counts as unread.
    m.isRead = (read.isBool() && read.toBool()) || (read.isInteger() && read.toInteger() != 0);
    return m;
}

// A refusal of the export library that the window can meet, in the window's language.
QString refusalText(const std::string& error) {
    // The pattern has to match the library's sentence word for word. It picks out the path in
    // front of "exists already" for the translated sentence; a text that does not match is shown
    // as it came.
    static const QRegularExpression exists(QStringLiteral(
        "^(.+) exists already: give --force to replace it or --resume to add what is missing$"));
    const QString text = qs(error);
    if (const auto m = exists.match(text); m.hasMatch())
        return uiText(
                   "%1 exists already: give --force to replace it or --resume to add what is "
                   "missing")
            .arg(m.captured(1));
    return text;
}

QString summary(const exporting::ExportReport& r, const std::string& out) {
    // The order of the cases decides the first sentence: a cancelled export is reported as
    // cancelled even if it also has a failure text, and unreadable messages are counted there only
    // when neither applies.
    QString text;
    if (r.complete())
        text = uiText("Exported %1 messages to %2.").arg(r.written).arg(qs(out));
    else if (r.cancelled)
        text = uiText("The export was cancelled.");
    else if (!r.failure.empty())
        text = uiText("The export stopped: %1").arg(qs(r.failure));
    else
        text = uiText("Exported %1 messages to %2; %3 could not be read.")
                   .arg(r.written)
                   .arg(qs(out))
                   .arg(r.errors.size());
    if (r.skipped > 0)
        text += QLatin1Char('\n') + uiText("%1 messages were there already.").arg(r.skipped);
    if (!r.complete()) {
        // Messages that were there already are not missing: of 100 with 60 written and 30 skipped,
        // 10 are reported as not written.
        const std::int64_t missing = r.total - r.written - r.skipped;
        text += QLatin1Char('\n') +
                uiText(
                    "%1 written, %2 not written. Every file written is complete; export "
                    "again with \"Add only what is missing\" to finish.")
                    .arg(r.written)
                    .arg(missing);
    }
    for (const auto& f : r.folders) {
        if (f.outputName != f.storeName)
            text += QLatin1Char('\n') + uiText("Folder \"%1\" was written as \"%2\".")
                                            .arg(qs(f.storeName), qs(f.outputName));
    }
    // At most ten messages are listed, to keep the box a readable size; with 25 errors the other
    // 15 get no line.
    for (std::size_t i = 0; i < r.errors.size() && i < 10; ++i)
        text += QLatin1Char('\n') + uiText("Message %1 (%2): %3")
                                        .arg(r.errors[i].dataNo)
                                        .arg(qs(r.errors[i].folder), qs(r.errors[i].message));
    return text;
}

}  // namespace

// Returns the choosers that were set before, so that a caller can put them back.
ExportChoosers setExportChoosers(ExportChoosers c) {
    return std::exchange(choosers(), std::move(c));
}

// Takes effect with the next export, since start copies the hook for its thread.
ExportProgressHook setExportProgressHookForTesting(ExportProgressHook hook) {
    return std::exchange(progressHook(), std::move(hook));
}

ExportCommands::ExportCommands(TForm1* form) : QObject(form), form_(form) {
    setObjectName(QStringLiteral("ExportCommands"));
    // Each item goes directly in front of Exit, so the items appear in the order of these calls,
    // and the separator added after them stands between the last one and Exit.
    auto add = [&](const QString& text, const char* name) {
        auto* action = new QAction(text, form->miFile);
        action->setObjectName(QLatin1String(name));
        form->miFile->insertAction(form->miFExit, action);
        return action;
    };
    miFExportFolder = add(QStringLiteral("Export &Folder…"), "miFExportFolder");
    miFExportAll = add(QStringLiteral("Export &All Folders…"), "miFExportAll");
    miFSaveMessage = add(QStringLiteral("&Save Message As…"), "miFSaveMessage");
    form->miFile->insertSeparator(form->miFExit);
    // Wraps a handler without arguments. exportFolders takes one, so its two items have lambdas of
    // their own.
    auto guarded = [this](auto handler) {
        return [this, handler] { runGuarded(form_, [&] { (this->*handler)(); }); };
    };
    connect(miFExportFolder, &QAction::triggered, this,
            [this] { runGuarded(form_, [this] { exportFolders(false); }); });
    connect(miFExportAll, &QAction::triggered, this,
            [this] { runGuarded(form_, [this] { exportFolders(true); }); });
    connect(miFSaveMessage, &QAction::triggered, this, guarded(&ExportCommands::saveMessage));
}

// The thread writes to this object's members, so it must end before they go. Setting cancel_ first
// asks the export to stop early; the wait blocks until it has. A QThread may not be deleted while
// it runs.
ExportCommands::~ExportCommands() {
    if (thread_) {
        cancel_ = true;
        thread_->wait();
        delete thread_;
    }
}

void ExportCommands::exportFolders(bool all) {
    // One export at a time: the counts, the report and the thread pointer are single members.
    if (running() || !form_->CabDataDatabase.connected() || !form_->FolderQuery.active())
        return;
    exporting::ExportOptions chosenFolders;
    QString what = uiText("Export every folder of the cabinet.");
    if (!all) {
        if (form_->FolderQuery.isEmpty())
            return;
        chosenFolders.folderNumbers = {
            form_->FolderQuery.fieldAsInteger(std::string(schema::kFolderNo))};
        what = uiText("Export the folder \"%1\".")
                   .arg(qs(form_->FolderQuery.fieldAsText(std::string(schema::kFolderName))));
    }
    auto options = askOptions(form_, what);
    // Options without a target folder are treated like a cancelled dialog.
    if (!options || options->out.empty())
        return;
    // The folder choice made here replaces whatever the options carried; for all folders the list
    // is empty.
    options->folderNumbers = chosenFolders.folderNumbers;
    start(std::move(*options));
}

void ExportCommands::start(exporting::ExportOptions options) {
    // Reset before the thread exists, so nothing else writes these yet. A cancel_ left set by an
    // earlier export would stop this one too.
    cancel_ = false;
    done_ = 0;
    total_ = 0;
    bytes_ = 0;
    error_.clear();
    report_ = {};
    // Kept for the summary, because the options themselves move into the thread.
    out_ = options.out;
    const std::string driver = form_->CabDataDatabase.driverName();
    const store::ConnectionParams params = form_->CabDataDatabase.params();

    // A range of 0 to 0 shows a busy bar until showProgress sets the first total.
    ExportProgress =
        new QProgressDialog(uiText("Reading the folders…"), uiText("Cancel"), 0, 0, form_);
    ExportProgress->setObjectName(QStringLiteral("ExportProgress"));
    ExportProgress->setWindowTitle(uiText("Exporting"));
    ExportProgress->setWindowModality(Qt::WindowModal);
    // Without this the dialog would hold back for its default delay.
    ExportProgress->setMinimumDuration(0);
    // Otherwise the dialog would reset and hide itself on reaching the maximum, while the export
    // may still be at work; finish closes it instead.
    ExportProgress->setAutoClose(false);
    ExportProgress->setAutoReset(false);
    connect(ExportProgress, &QProgressDialog::canceled, this, [this] {
        // Only a request: the export is handed this flag's address, and the window learns of the
        // end through finish.
        cancel_ = true;
        if (ExportProgress)
            ExportProgress->setLabelText(uiText("Cancelling…"));
    });
    ExportProgress->show();

    // The thread's own connection: the window's queries are never touched off its thread. The
    // hook is copied here, on the window's thread, so the export never reads the shared one.
    thread_ = QThread::create(
        [this, driver, params, options = std::move(options), hook = progressHook()] {
            // An exception leaving the thread's function would end the program. Its text is kept
            // in error_ instead, which finish reads once the thread is over.
            try {
                store::Database db;
                db.setDriverName(driver);
                for (const std::string& p : params)
                    db.addParam(p);
                db.setConnected(true);
                exporting::StoreReader reader(db);
                report_ = exporting::exportStore(
                    reader, options,
                    [this, &hook](const exporting::Progress& p) {
                        done_ = p.done;
                        total_ = p.total;
                        bytes_ = p.bytes;
                        // At most one showProgress waits in the window's queue: if a thousand
                        // reports come before it runs, 999 post nothing, and the one call reads
                        // the latest counts.
                        if (!progressPosted_.exchange(true))
                            QMetaObject::invokeMethod(
                                this, [this] { showProgress(); }, Qt::QueuedConnection);
                        // Runs on the export's thread, so a slow hook holds up the export.
                        if (hook)
                            hook(p);
                    },
                    &cancel_);
            } catch (const std::exception& e) {
                error_ = e.what();
            }
        });
    // The signal comes from the export's thread and this object lives on the window's, so finish
    // is queued there. Connected before the start, so that even a very short export is not missed.
    connect(thread_, &QThread::finished, this, &ExportCommands::finish);
    thread_->start();
}

void ExportCommands::showProgress() {
    // Cleared before the counts are read: a report that arrives from now on posts a new call, so
    // its figures are not lost.
    progressPosted_ = false;
    if (!ExportProgress || cancel_)
        return;
    // setValue runs the event loop of a modal progress dialog, where the export's end may be
    // handled (and the dialog go): it comes last.
    // One reading of the counts, so that the label and the bar say the same.
    const std::int64_t done = done_;
    const std::int64_t all = total_;
    // The bar takes an int, so a total of 3,000,000,000 becomes 2,147,483,647 there while the
    // label keeps the true number. The value below is held to the same limit.
    const auto total = static_cast<int>(std::min<std::int64_t>(all, INT_MAX));
    ExportProgress->setLabelText(uiText("%1 of %2 messages, %3 MB written")
                                     .arg(done)
                                     .arg(all)
                                     .arg(static_cast<double>(bytes_.load()) / 1e6, 0, 'f', 1));
    ExportProgress->setMaximum(total);
    ExportProgress->setValue(static_cast<int>(std::min<std::int64_t>(done, total)));
}

void ExportCommands::finish() {
    // finished is emitted shortly before the thread really ends; after the wait, error_ and
    // report_ can be read without a lock.
    thread_->wait();
    thread_->deleteLater();
    thread_ = nullptr;
    if (ExportProgress) {
        // Closing a QProgressDialog emits canceled, which sets cancel_. The thread is over by now,
        // and start clears the flag again.
        ExportProgress->close();
        ExportProgress->deleteLater();
        ExportProgress = nullptr;
    }
    // With an error text the export threw before it could return a report, so report_ is still
    // empty and is not summed up.
    if (!error_.empty()) {
        showErrorBox(form_, refusalText(error_));
    } else {
        showBox(form_, report_.complete() ? QMessageBox::Information : QMessageBox::Warning,
                summary(report_, out_));
    }
    // Sent after the box has been closed, so listeners hear of the end only once the user has seen
    // the result.
    emit exportFinished();
}

void ExportCommands::saveMessage() {
    store::Query& mail = form_->MailQuery;
    if (!mail.active() || mail.isEmpty())
        return;
    // Copied before the dialog opens, so the message saved is the one that was current when the
    // command was chosen.
    const exporting::MessageEntry message = currentMessage(mail);
    const QString suggested =
        qs(mail::safeFileName(message.subject, std::to_string(message.dataNo))) +
        QStringLiteral(".eml");
    const QString path = askMessagePath(form_, suggested);
    if (path.isEmpty())
        return;
    // One message is read at once on the window's connection, through a query of its own.
    exporting::StoreReader reader(form_->CabDataDatabase);
    // Failures are not handled here: an exception passes up to the runGuarded around the menu
    // action.
    exporting::saveMessageAs(reader, message, path.toStdString(), true);
}

}  // namespace app
