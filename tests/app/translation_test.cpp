// The Japanese user interface: chosen by the locale, covering menus, buttons, the counts label,
// the status texts and the display pane's advice, with no visible text left in English.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/app_title.h"
#include "app/decoded_view.h"
#include "app/export_commands.h"
#include "app/export_dialog.h"
#include "app/find_dialog.h"
#include "app/find_in_store.h"
#include "app/guard.h"
#include "app/help/about_box.h"
#include "app/help/help_engine.h"
#include "app/help/help_path.h"
#include "app/help/help_window.h"
#include "app/quick_filter.h"
#include "app/search_indexer.h"
#include "app/translation.h"
#include "form_harness.h"
#include "mail/cases_store.h"
#include "orvane/version.h"

using namespace apptest;

namespace {

// Words that stay as they are in Japanese too: names of things, not sentences.
QString withoutNames(QString text) {
    // Removed before the single names, while the title is still in one piece.
    text.remove(app::applicationTitle());
    // Paths are the store's, not the window's words.
    static const QRegularExpression paths(QStringLiteral("[A-Za-z]:\\\\\\S*|/\\S*"));
    // From a drive letter with a backslash, or from any slash, up to the next space. In
    // "C:\ORVANE\Data\CABDATA.MDB... " the dots after the name go as well. A word written directly
    // after a slash is therefore not checked.
    text.remove(paths);
    // So are the names of files and attachments ("見積書.pdf").
    static const QRegularExpression files(QStringLiteral("[^\\s()*]+\\.[A-Za-z0-9]{1,5}\\b"));
    // In "見積書.pdf (12 bytes)" this takes out "見積書.pdf" and leaves "bytes" to be found. Brackets
    // and stars are not part of a name, so "*.eml" in a file filter is not matched here; the list
    // below has ".eml" for it.
    text.remove(files);
    static const QRegularExpression names(QStringLiteral(
        "ORVANE MANAGER|OrvaneCabData|CABDATA\\.MDB|DatabaseDir|WINEPREFIX|MIME|PDF|ODBC|Ctrl|"
        "Wine|--prefix DIR|\\*\\.mdb|\\*\\.MDB|ID|Maildir|mbox|\\.eml"));
    // The names go wherever they stand, also inside a longer word, and upper and lower case count.
    // Keep new entries narrow, or they hide English that should be reported.
    return text.remove(names);
}

// The visible texts of the window that are still English: three letters in a row.
QStringList englishTexts(QWidget* root) {
    // Three letters let access keys such as "(&F)" and units such as "MB" pass. An English word of
    // one or two letters is not noticed.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    QStringList found;
    // The names are taken out for the check alone; the report holds the full text and the widget
    // it came from, so that a failure can be traced.
    auto check = [&](const QString& where, const QString& text) {
        if (withoutNames(text).contains(word))
            found << where + ": " + text;
    };
    check(QStringLiteral("title"), root->windowTitle());
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would be seen if `root` were shown, so a dialog
        // that was never opened can be checked too. Menus are hidden until someone opens them and
        // would be missed without the exception. What is hidden in `root` is skipped: open it
        // before the call.
        if (!w->isVisibleTo(root) && !qobject_cast<QMenu*>(w))
            continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            check(w->objectName(), label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            check(w->objectName(), button->text());
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            check(w->objectName(), menu->title());
            // An action that opens a submenu is left out here because that menu is a child widget
            // as well and its title is checked there. Actions that carry data are passed over.
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->menu() == nullptr && a->data().isNull())
                    check(a->objectName(), a->text());
        }
        // Every entry is checked, not just the chosen one.
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                check(w->objectName(), box->itemText(i));
        // Tool tips are looked at for every kind of widget. Placeholder texts and the headers of
        // lists are not covered by this function; the tests check those on their own.
        if (!w->toolTip().isEmpty())
            check(w->objectName() + " tooltip", w->toolTip());
    }
    return found;
}

using OnStore = WindowOnStore;

// The mail cases' store (messages with attachments) and the window on it.
struct OnCases {
    // The members exist before this body runs, so the prefix is ready to be written to. The store
    // has to be there before the form is activated, since the window opens it then.
    OnCases() {
        mailtest::writeCasesStore(prefix.prefix().storePath());
        form = activatedForm();
    }
    // `form` is declared last and so destroyed first, while the store's folder still exists.
    NoOdbc odbc;
    StorePrefix prefix;
    std::unique_ptr<TForm1> form;
};

// Found by object name; a changed name gives null here, and the callers use the result without a
// check.
app::ExportCommands* commandsOf(TForm1& form) {
    return form.findChild<app::ExportCommands*>(QStringLiteral("ExportCommands"));
}

app::FindInStore* findOf(TForm1& form) {
    return form.findChild<app::FindInStore*>(QStringLiteral("FindInStore"));
}

// File > Export Folder… of 受信箱 (7 messages) as .eml files into `out`, the export held after
// `holdAt` messages (0: never) while `whileHeld` looks at its progress dialog. Returns what the
// box at the end says, with `out` as OUT and the export's own reason for a stop as REASON.
QString exportInbox(OnStore& w, const std::string& out, bool resume, int holdAt,
                    const std::function<void(QProgressDialog&)>& whileHeld = {}) {
    // Shared with the export's thread, which may outlive this call when the export hangs.
    const auto released = std::make_shared<std::atomic<bool>>(holdAt == 0);
    // The hook holds the export by sleeping a millisecond at a time once enough messages are done.
    // With `holdAt` 2, the calls for 0 and 1 messages pass and the one for 2 waits until
    // `released` is set. With 0, `released` is true from the start and nothing waits.
    const app::ExportProgressHook hook =
        app::setExportProgressHookForTesting([released, holdAt](const exporting::Progress& p) {
            while (p.done >= holdAt && !*released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    exporting::ExportOptions options;
    options.format = exporting::Format::Eml;
    options.out = out;
    options.resume = resume;
    // Answers in place of the export dialog with the options made above. The lambda refers to a
    // local variable, so the earlier choosers must be back before this function returns.
    const app::ExportChoosers choosers = app::setExportChoosers(
        {[&](QWidget*, const QString&) { return std::optional(options); }, {}});
    // A window may export more than once, as the rows for files already there do. The count tells
    // a new box from one left by an earlier export.
    const std::size_t before = w.boxes.boxes.size();
    w.form->findChild<QAction*>(QStringLiteral("miFExportFolder"))->trigger();
    app::ExportCommands* commands = commandsOf(*w.form);
    // The export is under way and perhaps held at this point. `whileHeld` is not called when there
    // is no progress dialog; the caller's text then stays empty and its comparison fails.
    if (whileHeld && commands->ExportProgress)
        whileHeld(*commands->ExportProgress);
    *released = true;
    // Waiting this way keeps the event loop running, so the window can take in the end of the
    // export and show its box. The limit is 30 seconds.
    const bool ended = QTest::qWaitFor([&] { return !commands->running(); }, 30000);
    // Both are put back before any of the returns below, so that a failed export does not leave
    // its hook or choosers to the next test.
    app::setExportChoosers(choosers);
    app::setExportProgressHookForTesting(hook);
    if (!ended)
        return QStringLiteral("(the export did not end)");
    if (w.boxes.boxes.size() == before)
        return QStringLiteral("(no box)");
    QString text = w.boxes.boxes.back().text;
    // The reason is replaced before the folder. If it names a path in `out`, replacing the folder
    // first would change the text, and the reason would no longer be found in it.
    if (const std::string& reason = commands->lastReport().failure; !reason.empty())
        text.replace(QString::fromStdString(reason), QStringLiteral("REASON"));
    return text.replace(QString::fromStdString(out), QStringLiteral("OUT"));
}

// The progress dialog's label once the held export has shown its count.
QString labelWhenCounted(QProgressDialog& progress, int done) {
    // The space ends the number, so waiting for 2 does not stop at "20 of". Both "2 of 7 messages"
    // and "2 / 7 件" begin this way, so the wait works in either language.
    const QString count = QString::number(done) + QLatin1Char(' ');
    if (!QTest::qWaitFor([&] { return progress.labelText().startsWith(count); }, 30000))
        return QStringLiteral("(no count shown)");
    return progress.labelText();
}

// What the window's find shows in its status line after a search for `query`, the index
// as far as `done` of `total` (total 0: not said) and not complete.
QString searchStatus(const QString& query, qint64 done = 0, qint64 total = 0) {
    // No store or index is needed: the dialog gets functions that answer for them.
    search::Hit hit;
    hit.dataNo = 5;
    hit.folderName = "受信箱";
    app::FindInStoreDialog dialog(
        [&](const search::Query&) {
            // One hit, marked as not complete, whatever the query says. An error text for a query
            // such as "unread:maybe" must therefore come from the dialog's own check of the query
            // and not from the search.
            search::SearchResult r;
            r.hits = {hit};
            r.total = 1;
            r.complete = false;
            return r;
        },
        [](const search::Hit&) { return std::string("text"); },
        [](const search::Hit&) { return QString(); });
    // Told to the dialog before the search, so that the status line can include the count. With a
    // total of 0 the dialog is told nothing, which gives the text without numbers.
    if (total > 0)
        dialog.setIndexProgress(done, total);
    dialog.SearchEdit->setText(query);
    dialog.runSearch();
    return dialog.SearchStatus->text();
}

// What a choice of a hit in the find dialog says when the message is not where it was.
QString choiceOf(std::int64_t folderNo, std::int64_t dataNo) {
    // Runs against a real window, since the answer depends on the folders in its store. Folder 1
    // with message 999999 asks for a message that is not there; folder 999 with message 101 has a
    // known name but a number that does not belong to the folder found by that name.
    OnStore w;
    search::Hit hit;
    hit.folderNo = folderNo;
    hit.dataNo = dataNo;
    hit.folderName = "受信箱";
    return findOf(*w.form)->chooseHit(hit);
}

// The first mail case with an attachment: its DataNo in the cases' store and its list line.
std::pair<std::int64_t, QString> caseWithAttachment() {
    // The cases are numbered from 1 in the store and from 0 in the list: the case at index 3 is
    // message 4. At least one case must have an attachment, since the loop ends there and has no
    // other end.
    const std::vector<mailtest::Case> cases = mailtest::cases();
    std::size_t i = 0;
    while (cases[i].attachments.empty())
        ++i;
    return {static_cast<std::int64_t>(i) + 1, utf8(cases[i].attachments.front())};
}

// What standard error is told while `run` runs, with `path` (unless empty) as PATH.
QString warningsOf(const std::function<void()>& run, const QString& path) {
    // A message handler is a plain function pointer, so the lambda cannot capture anything; a
    // static variable can be used without capture. It keeps its value between calls and is
    // therefore cleared first.
    static QString said;
    said.clear();
    // While this handler is in place the messages are collected and do not reach the test's log.
    // Several messages are joined without a separator, so a second, unexpected one makes the
    // comparison fail.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { said += text; });
    run();
    qInstallMessageHandler(previous);
    // An empty search text would match between all the characters, hence the check. The
    // replacement is made in a copy because replace() changes the string it is called on.
    return path.isEmpty() ? said : QString(said).replace(path, QStringLiteral("PATH"));
}

// The message the window writes about a settings file that holds `content`.
QString settingsWarning(const QByteArray& content) {
    const testsupport::TempDir dir;
    const QString path = QString::fromStdString(dir.file("orvane-viewer.conf"));
    QFile file(path);
    // The whole array is written, zero bytes included: the damaged file of the table below is
    // "format=" and three zeros, 10 bytes in all.
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    // Closed here so that the content is on disk before the window reads it.
    file.close();
    return warningsOf(
        [&] {
            // Made inside the call, so that messages from building the form are caught too. The
            // window is not shown; handing it the file is enough to get the message.
            TForm1 form;
            form.useSettingsFile(path);
        },
        path);
}

// A text as a person sees it: where it is shown, how the test gets it there, and what it says
// under an English and under a Japanese locale.
struct Shown {
    const char* where;
    QString english;
    QString japanese;
    // Called twice by the test, first in English and then in Japanese. Each call must build what
    // it needs from the start, because a window or dialog kept from the first call would still
    // have English texts.
    std::function<QString()> show;
};

// The list is built once for the row names and again for each row that runs, and a row is found by
// its index, so the order must be the same each time. Building it opens no window; that happens
// when `show` is called.
std::vector<Shown> shownTexts() {
    // Names bound this way cannot be captured directly by a lambda in C++17, which is why the rows
    // below copy the number with `no = attachmentNo`.
    const auto [attachmentNo, attachmentLine] = caseWithAttachment();
    std::vector<Shown> t{
        {"export progress when it starts", "Reading the folders…", "フォルダーを読み込んでいます…",
         [] {
             OnStore w;
             const testsupport::TempDir dir;
             QString shown;
             // The label is read right after the start, without waiting for a count, so it still
             // has its first text.
             exportInbox(w, dir.file("out"), false, 1,
                         [&](QProgressDialog& p) { shown = p.labelText(); });
             return shown;
         }},
        {"export progress: caption and button", "Exporting | Cancel", "書き出し中 | キャンセル",
         [] {
             OnStore w;
             const testsupport::TempDir dir;
             QString shown;
             exportInbox(w, dir.file("out"), false, 1, [&](QProgressDialog& p) {
                 // The dialog is searched for any push button, and the one it has is Cancel.
                 // Without one the text ends after the bar and the comparison fails.
                 auto* cancel = p.findChild<QPushButton*>();
                 shown = p.windowTitle() + " | " + (cancel ? cancel->text() : QString());
             });
             return shown;
         }},
        {"export progress while it runs", "2 of 7 messages, 0.0 MB written",
         "2 / 7 件のメッセージ、0.0 MB 書き出し済み",
         [] {
             OnStore w;
             const testsupport::TempDir dir;
             QString shown;
             // The export stands still at 2 of the inbox's 7 messages, so the label cannot move on
             // before it is read.
             exportInbox(w, dir.file("out"), false, 2,
                         [&](QProgressDialog& p) { shown = labelWhenCounted(p, 2); });
             return shown;
         }},
        {"export progress once cancelled", "Cancelling…", "取り消しています…",
         [] {
             OnStore w;
             const testsupport::TempDir dir;
             QString shown;
             exportInbox(w, dir.file("out"), false, 2, [&](QProgressDialog& p) {
                 labelWhenCounted(p, 2);
                 // Clicked while the export is still held. The export cannot end before the label
                 // is read, because it is released after this function returns.
                 p.findChild<QPushButton*>()->click();
                 shown = p.labelText();
             });
             return shown;
         }},
        {"export result", "Exported 7 messages to OUT.",
         "7 件のメッセージを OUT に書き出しました。",
         [] {
             OnStore w;
             const testsupport::TempDir dir;
             // With 0 the export runs through without a stop.
             return exportInbox(w, dir.file("out"), false, 0);
         }},
        {"export result when cancelled",
         "The export was cancelled.\n2 written, 5 not written. Every file written is complete; "
         "export again with \"Add only what is missing\" to finish.",
         "書き出しを取り消しました。\n2 件を書き出し、5 件は書き出していません。書き出したファイル"
         "はどれも完全です。「足りないものだけ追加する」でもう一度書き出すと完了します。",
         [] {
             OnStore w;
             const testsupport::TempDir dir;
             // Cancelled at 2 of 7: when the export is released it stops there, which leaves 5 not
             // written.
             return exportInbox(w, dir.file("out"), false, 2, [](QProgressDialog& p) {
                 labelWhenCounted(p, 2);
                 p.findChild<QPushButton*>()->click();
             });
         }},
        {"export result when all was there",
         "Exported 0 messages to OUT.\n7 messages were there already.",
         "0 件のメッセージを OUT に書き出しました。\n7 件のメッセージは既にありました。",
         [] {
             OnStore w;
             const testsupport::TempDir dir;
             // The first export fills the folder and its text is not used. The second one, told to
             // resume, finds all 7 messages and writes 0.
             exportInbox(w, dir.file("out"), false, 0);
             return exportInbox(w, dir.file("out"), true, 0);
         }},
        {"export result when it stops",
         "The export stopped: REASON\n0 written, 7 not written. Every file written is complete; "
         "export again with \"Add only what is missing\" to finish.",
         "書き出しが止まりました: REASON\n0 件を書き出し、7 件は書き出していません。書き出した"
         "ファイルはどれも完全です。「足りないものだけ追加する」でもう一度書き出すと完了します。",
         [] {
             // A file where the folder's messages go.
             OnStore w;
             const testsupport::TempDir dir;
             QDir().mkpath(QString::fromStdString(dir.file("out")));
             // The temporary QFile is closed at the end of the statement and leaves an empty file.
             // The export needs a folder of this name and stops before the first message.
             QFile(QString::fromStdString(dir.file("out/受信箱"))).open(QIODevice::WriteOnly);
             // Resuming is needed to get this far: without it, a 受信箱 that exists is refused at the
             // start, as the next row shows.
             return exportInbox(w, dir.file("out"), true, 0);
         }},
        {"export refused: the files exist",
         "OUT/受信箱 exists already: give --force to replace it or --resume to add what is missing",
         "OUT/受信箱 は既にあります。「ファイルが既にあるとき」で「置き換える」か「足りないものだけ"
         "追加する」を選んでください。",
         [] {
             OnStore w;
             const testsupport::TempDir dir;
             exportInbox(w, dir.file("out"), false, 0);
             // The same export again without resuming. The English text names command-line
             // options, while the Japanese one names the choices of the export dialog.
             return exportInbox(w, dir.file("out"), false, 0);
         }},
        {"Save Message As dialog", "Save Message As | Mail messages (*.eml)",
         "メッセージを保存 | メールメッセージ (*.eml)",
         [] {
             OnStore w;
             QString shown;
             // The chooser notes what the dialog would show and gives back no file name, so no
             // dialog opens.
             const app::FileChooser previous =
                 app::setFileChooser([&](QWidget*, const app::FileRequest& r) {
                     shown = r.caption + " | " + r.filter;
                     return QString();
                 });
             // The command works on the selected message, so one is selected first.
             selectMessage(*w.form, 101);
             w.form->findChild<QAction*>(QStringLiteral("miFSaveMessage"))->trigger();
             app::setFileChooser(previous);
             return shown;
         }},
        {"search index progress", "Indexing for search: 300 of 1200 messages",
         "検索インデックスを作成しています: 300 / 1200 件",
         [] {
             OnStore w;
             app::FindInStore* find = findOf(*w.form);
             // The signal is sent by hand, so the numbers do not depend on how fast a real index
             // is built. The tool tip must have changed by the time emit returns.
             emit find->indexer()->progress(300, 1200);
             return find->SearchIndexProgress->toolTip();
         }},
        {"search index error: the find dialog and standard error",
         "Search index: disk I/O error | orvane-viewer: the search index could not be brought up "
         "to date: disk I/O error",
         "検索インデックス: disk I/O error | orvane-viewer: "
         "検索インデックスを最新にできませんでした: "
         "disk I/O error",
         [] {
             OnStore w;
             app::FindInStore* find = findOf(*w.form);
             find->showDialog();
             // The real indexer has to be done first; its own end could otherwise replace the
             // error sent below.
             if (!QTest::qWaitFor([&] { return !find->indexer()->running(); }, 30000))
                 return QStringLiteral("(the index was not built)");
             // One signal has to reach two places: the status line of the open dialog and standard
             // error. The reason itself is passed on as it is in both languages.
             const QString said = warningsOf(
                 [&] { emit find->indexer()->finished(false, QStringLiteral("disk I/O error")); },
                 QString());
             return find->dialog()->SearchStatus->text() + " | " + said;
         }},
        {"find while the index is built, with its count",
         "1 message found. The index is still being built (300 of 1200 messages); these are the "
         "messages indexed so far.",
         "1 件のメッセージが見つかりました。 インデックスはまだ作成中です (300 / 1200 件)。"
         "これまでに登録されたメッセージを表示しています。",
         [] { return searchStatus(QStringLiteral("会議"), 300, 1200); }},
        {"find while the index is built",
         "1 message found. The index is still being built; these are the messages indexed so far.",
         "1 件のメッセージが見つかりました。 インデックスはまだ作成中です。これまでに登録された"
         "メッセージを表示しています。",
         [] { return searchStatus(QStringLiteral("会議")); }},
        {"find: a wrong unread:", "unread: takes yes or no, not \"maybe\"",
         "unread: には yes か no を指定してください (「maybe」は使えません)",
         [] { return searchStatus(QStringLiteral("unread:maybe")); }},
        {"find: a wrong date", "after: takes a date as YYYY-MM-DD, not \"2024-13-01\"",
         "after: には日付を YYYY-MM-DD の形で指定してください (「2024-13-01」は使えません)",
         [] { return searchStatus(QStringLiteral("after:2024-13-01")); }},
        {"find: the message is gone", "The message is no longer in the folder \"受信箱\".",
         "メッセージはもうフォルダー「受信箱」にありません。", [] { return choiceOf(1, 999999); }},
        {"find: a folder of the same name",
         "The message is in another folder named \"受信箱\"; the folder box chooses the first "
         "folder of a name.",
         "メッセージは同じ名前の別のフォルダー「受信箱」にあります。フォルダー欄では同じ名前の"
         "最初のフォルダーが選ばれます。",
         [] { return choiceOf(999, 101); }},
        {"attachment list", attachmentLine,
         QString(attachmentLine).replace(QStringLiteral(" bytes)"), QStringLiteral(" バイト)")),
         [no = attachmentNo] {
             OnCases w;
             selectMessage(*w.form, no);
             // The expected Japanese line is made from the English one by changing the word for
             // bytes, so the name and size of the attachment must be the same in both.
             return w.form->DecodedView->AttachmentList->itemText(0);
         }},
        {"attachment save error", "The attachment could not be saved as PATH:",
         "添付ファイルを PATH として保存できませんでした:",
         [no = attachmentNo] {
             OnCases w;
             const testsupport::TempDir dir;
             // The folder does not exist, so saving fails in the same way on each run.
             const QString path = QString::fromStdString(dir.file("no-such-folder/saved.pdf"));
             QString said;
             // Called for each dialog that would wait for the user. The file dialog gets the path
             // that cannot be written, and the box that follows has its text noted. Both are
             // answered with Accepted; a rejected file dialog would not lead to the error.
             const app::ModalRunner previous = app::setModalRunner([&](QDialog& dialog) {
                 if (auto* files = qobject_cast<QFileDialog*>(&dialog))
                     files->selectFile(path);
                 if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                     said = box->text();
                 return static_cast<int>(QDialog::Accepted);
             });
             selectMessage(*w.form, no);
             w.form->DecodedView->SaveAttachmentButton->click();
             app::setModalRunner(previous);
             // The reason after the last colon is the system's.
             said.replace(QRegularExpression(QStringLiteral("\\S*no-such-folder/saved.pdf")),
                          QStringLiteral("PATH"));
             // Keeps the colon and drops what follows. If there were no colon, lastIndexOf() would
             // give -1 and the result would be empty, which fails the comparison.
             return said.left(said.lastIndexOf(QLatin1Char(':')) + 1);
         }},
        {"help window that cannot open its file",
         "Help | &Close | Cannot open the help file DIR: it is a directory.",
         "ヘルプ | 閉じる(&C) | ヘルプファイル DIR を開けません: フォルダーです。",
         [] {
             const testsupport::TempDir dir;
             app::HelpWindow help;
             // A folder exists but cannot be read as a file, so the window shows its error text.
             // The path is replaced by DIR because it differs on each run.
             help.showFile(QString::fromStdString(dir.path()));
             return QStringList{
                 help.windowTitle(), help.findChild<QPushButton*>()->text(),
                 QString(help.shownText()).replace(QString::fromStdString(dir.path()), "DIR")}
                 .join(QStringLiteral(" | "));
         }},
        {"About box version line", QStringLiteral("version " ORVANE_VERSION),
         QStringLiteral("バージョン " ORVANE_VERSION),
         [] {
             TAboutBox box;
             // A box made directly is not translated by itself; this call does it. In the English
             // round it must leave the text unchanged.
             app::translateTree(&box);
             return box.Version->text();
         }},
        {"error box of a failed command", "An unexpected error stopped the command.",
         "予期しないエラーでコマンドが止まりました。",
         [] {
             BoxRecorder boxes;
             // An int has no message of its own as a std::exception has, so this reaches the
             // general text. The guard has to catch it, or the test itself would end here.
             app::runGuarded(nullptr, [] { throw 42; });
             return boxes.boxes.empty() ? QString() : boxes.boxes.back().text;
         }},
        {"standard error: a damaged settings file",
         "orvane-viewer: the settings file PATH is damaged; it is ignored (start with "
         "--reset-settings to replace it)",
         "orvane-viewer: 設定ファイル PATH は壊れているため使いません (置き換えるには "
         "--reset-settings を付けて起動してください)",
         [] { return settingsWarning(QByteArray("format=\0\0\0", 10)); }},
        {"standard error: a newer settings file",
         "orvane-viewer: the settings file PATH is of a newer version (99); it is ignored and "
         "left as it is",
         "orvane-viewer: 設定ファイル PATH は新しい版 (99) のものです。使わずにそのままにします",
         [] { return settingsWarning("[General]\nformat=99\n"); }},
        {"standard error: settings that cannot be written",
         "orvane-viewer: the settings cannot be written to PATH",
         "orvane-viewer: 設定を PATH に書き込めません",
         [] {
             // A folder where a file is.
             const testsupport::TempDir dir;
             QFile(QString::fromStdString(dir.file("file"))).open(QIODevice::WriteOnly);
             const QString path = QString::fromStdString(dir.file("file/orvane-viewer.conf"));
             return warningsOf(
                 [&] {
                     TForm1 form;
                     form.useSettingsFile(path, true);
                     // Closing is what writes the settings. The path leads through "file", which
                     // is no folder, so the write fails and the message appears.
                     form.close();
                 },
                 path);
         }},
    };
    return t;
}

// Japanese for as long as the object lives. Make it before the window or dialog under test, since
// those take their texts when they are built, and end its scope before checking English again.
class Japanese {
  public:
    Japanese() {
        // The default locale decides how dates and numbers are written, the translation decides
        // the words. Japanese needs both.
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        installed = app::installTranslation(QLocale(QLocale::Japanese, QLocale::Japan));
    }
    ~Japanese() {
        // Asking for the C locale takes the Japanese texts out again. The default locale is then
        // set to US English, whatever it was before.
        app::installTranslation(QLocale::c());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Stays false when the Japanese texts could not be loaded. Tests check it first, so that a
    // missing translation is reported as such and not as a list of wrong texts.
    bool installed = false;
};

// An English and a Japanese help file beside the test program, removed again at the end; the
// help command is recorded instead of shown.
class HelpFilesBeside {
  public:
    // The two paths are set where they are declared, below, and so are known before this body
    // runs. The files need to exist but are not read as help by the recorded command.
    HelpFilesBeside() {
        for (const QString& file : {english, japanese}) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write("help\n");
        }
        // The recorder holds a pointer to this object, so the earlier engine must be back before
        // the object is gone.
        previous = app::setHelpEngine([this](QWidget*, const QString& file) { opened = file; });
    }
    ~HelpFilesBeside() {
        app::setHelpEngine(previous);
        // The current help file is cleared as well, since the files it may name are deleted next.
        app::setCurrentHelpFile(QString());
        QFile::remove(english);
        QFile::remove(japanese);
    }
    // Derived from the path of the test program, which Qt knows once the application object
    // exists. Make this object inside a test, not as a global.
    const QString english = app::helpFilePathFor(QCoreApplication::applicationFilePath());
    const QString japanese =
        app::helpFilePathFor(QCoreApplication::applicationFilePath(), QStringLiteral("ja"));
    QString opened;
    app::HelpEngine previous;
};

}  // namespace

// The tests look at the texts in two ways. Some compare chosen texts word for word; others walk
// through a whole window or dialog and report anything still in English, which also finds texts
// nobody thought to list. Where both languages matter, the same thing is built once in each.
class TranslationTest : public QObject {
    Q_OBJECT
  private slots:
    void japaneseLocaleGetsJapaneseTexts();
    void withoutAStoreTheAdviceIsJapanese();
    void englishLocaleKeepsTheTextsAsWritten();
    void helpOpensTheFileInTheLanguageOfTheMenus();
    void theExportDialogIsJapanese();
    void theFindDialogIsJapanese();
    void textsAsShownInEachLanguage_data();
    void textsAsShownInEachLanguage();
    void theNewerDialogsLeaveNoEnglish();
};

void TranslationTest::japaneseLocaleGetsJapaneseTexts() {
    const Japanese ja;
    QVERIFY(ja.installed);
    const NoOdbc odbc;
    const StorePrefix prefix;
    // Written before the form is activated, so that the counts, the status line and the dates
    // below come from a real store.
    prefix.write(storeAt());
    auto form = activatedForm();
    QCOMPARE(form->miFile->title(), QStringLiteral("ファイル(&F)"));
    QCOMPARE(form->miFExit->text(), QStringLiteral("終了(&X)"));
    QCOMPARE(form->ExitButton->text(), QStringLiteral("終了(&X)"));
    QCOMPARE(form->miVHeaderNormal->text(), QStringLiteral("ヘッダー: 標準"));
    // The counts are put into the translated text, so this checks the numbers and their places as
    // well as the words.
    QCOMPARE(form->NMailsLabel->text(), QStringLiteral("メッセージ: 7    未読: 3"));
    QCOMPARE(form->statusText(),
             QStringLiteral("データベースに接続しています: C:\\ORVANE\\Data\\CABDATA.MDB... "
                            "データベースのバージョンは 4.9 です。"));
    QCOMPARE(form->MailGrid->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("件名"));
    QCOMPARE(form->QuickFilter->QuickFilterEdit->placeholderText(),
             QStringLiteral("件名か差出人で絞り込み"));
    // Dates with the time in digits.
    QVERIFY2(cell(*form, rowOfDataNo(*form, 101), 1) == QStringLiteral("2024/03/01 9:15:00"),
             qPrintable(cell(*form, rowOfDataNo(*form, 101), 1)));
    // The filter row is hidden until it is opened, and the walk below skips hidden widgets.
    form->QuickFilter->open();
    const QStringList english = englishTexts(form.get());
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
    // Qt's own dialogs (the file dialog, the print dialog) speak Japanese as well.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("開く(&O)"));
    // The About box too.
    TAboutBox box(form.get());
    // Needed for a box made directly, even with the translation installed.
    app::translateTree(&box);
    QCOMPARE(box.NoticeLabel->text(), QStringLiteral("読み取り専用のメールストアビューア"));
}

void TranslationTest::withoutAStoreTheAdviceIsJapanese() {
    const Japanese ja;
    const NoOdbc odbc;
    const StorePrefix prefix;
    // The prefix has no store in it and ODBC is shut off, so opening fails twice, with one warning
    // for the file and one for the data source. Both are announced before the window is made, and
    // the test fails if either does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("CABDATA")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("OrvaneCabData")));
    auto form = activatedForm();
    QCOMPARE(form->statusText(),
             QStringLiteral("OrvaneCabData に接続できません。 ODBC データソース "
                            "\"OrvaneCabData\" を作成してください。"));
    const QString said = form->MailTextRichEdit->toPlainText();
    QVERIFY2(said.startsWith(QStringLiteral("メールストアを開けませんでした。")), qPrintable(said));
    // The name of the variable must survive translation, because the user has to type it exactly.
    QVERIFY(said.contains(QStringLiteral("WINEPREFIX")));
}

void TranslationTest::englishLocaleKeepsTheTextsAsWritten() {
    // False means that nothing was installed. The texts in the source are English already, so no
    // English locale needs a translation.
    QVERIFY(!app::installTranslation(QLocale::c()));
    QVERIFY(!app::installTranslation(QLocale(QLocale::English, QLocale::UnitedKingdom)));
    TForm1 form;
    QCOMPARE(form.miFile->title(), QStringLiteral("&File"));
    // This window was not shown and has no store, so the label still has its first text and no
    // counts.
    QCOMPARE(form.NMailsLabel->text(), QStringLiteral("Number of Messages"));
    QCOMPARE(form.MailGrid->model()->headerData(4, Qt::Horizontal).toString(),
             QStringLiteral("IsRead"));
}

void TranslationTest::helpOpensTheFileInTheLanguageOfTheMenus() {
    // Made before any window, so that both files are there when help is asked for. The Japanese
    // file has to exist to be preferred.
    HelpFilesBeside files;
    QVERIFY(files.japanese.endsWith(QLatin1String(".ja.hlp")));
    {
        // The block ends the Japanese locale before the second window is made.
        const Japanese ja;
        QVERIFY(ja.installed);
        TForm1 form;
        form.miHHelp->trigger();
        QCOMPARE(files.opened, files.japanese);
    }
    TForm1 form;
    form.miHHelp->trigger();
    // `opened` still held the Japanese path before this second command, so the check also shows
    // that the command ran.
    QCOMPARE(files.opened, files.english);
}

void TranslationTest::theExportDialogIsJapanese() {
    // A folder chooser that gives no folder; this test does not use it.
    const auto noFolder = [](QWidget*, const QString&) { return QString(); };
    {
        const Japanese ja;
        app::ExportDialog dialog(nullptr, app::uiText("Export every folder of the cabinet."),
                                 noFolder);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("書き出し"));
        QCOMPARE(dialog.OkButton->text(), QStringLiteral("書き出し(&E)"));
        // The result box of an unfinished export quotes this choice by its text, so the two
        // translations must stay the same.
        QCOMPARE(dialog.ExistingBox->itemText(1), QStringLiteral("足りないものだけ追加する"));
        // The dialog is not shown; the walk counts what would be visible in it.
        const QStringList english = englishTexts(&dialog);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
    }
    // Built anew after the Japanese block to show that the translation is gone and the English
    // texts are back.
    app::ExportDialog dialog(nullptr, app::uiText("Export every folder of the cabinet."), noFolder);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export"));
    QCOMPARE(dialog.OkButton->text(), QStringLiteral("&Export"));
}

void TranslationTest::theFindDialogIsJapanese() {
    // Stand for the search, the text of a hit and the choice of one. The dialog can be built
    // without a store or an index.
    const auto nothing = [](const search::Query&) { return search::SearchResult{}; };
    const auto noText = [](const search::Hit&) { return std::string(); };
    const auto noChoice = [](const search::Hit&) { return QString(); };
    {
        const Japanese ja;
        app::FindInStoreDialog dialog(nothing, noText, noChoice, nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("メールストアを検索"));
        QCOMPARE(dialog.GoButton->text(), QStringLiteral("メッセージへ移動(&G)"));
        QCOMPARE(dialog.ResultList->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("差出人"));
        // The error box of a failed attachment save.
        QCOMPARE(app::uiText("The attachment could not be saved as %1: %2"),
                 QStringLiteral("添付ファイルを %1 として保存できませんでした: %2"));
        // With an empty search field the dialog gives advice and does not search. The click comes
        // before the walk, so this text is checked there too.
        dialog.FindButton->click();
        QCOMPARE(dialog.SearchStatus->text(), QStringLiteral("検索する語句を入力してください。"));
        const QStringList english = englishTexts(&dialog);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
        // Header texts belong to the model and not to a widget, so the walk does not see them.
        // Each is put into a label of its own to go through the same check.
        for (int c = 0; c < dialog.ResultList->model()->columnCount(); ++c) {
            const QString header =
                dialog.ResultList->model()->headerData(c, Qt::Horizontal).toString();
            QWidget holder;
            // The holder owns the label and deletes it at the end of each round.
            new QLabel(header, &holder);
            QVERIFY2(englishTexts(&holder).isEmpty(), qPrintable(header));
        }
    }
    app::FindInStoreDialog dialog(nothing, noText, noChoice, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Find in Mail Store"));
    QCOMPARE(dialog.GoButton->text(), QStringLiteral("&Go to Message"));
}

void TranslationTest::textsAsShownInEachLanguage_data() {
    // The table carries the index of an entry, and the test looks up the entry itself. The name of
    // the row says where the text is shown.
    QTest::addColumn<int>("row");
    const std::vector<Shown> texts = shownTexts();
    for (std::size_t i = 0; i < texts.size(); ++i)
        QTest::newRow(texts[i].where) << static_cast<int>(i);
}

void TranslationTest::textsAsShownInEachLanguage() {
    QFETCH(int, row);
    // The list is built again here, so the index is good only while shownTexts() gives the same
    // order each time.
    const Shown text = shownTexts()[static_cast<std::size_t>(row)];
    // English has to come first: `ja` below lasts to the end of the test.
    QCOMPARE(text.show(), text.english);
    const Japanese ja;
    QVERIFY(ja.installed);
    // The same function runs again from the start, with new windows that take the Japanese texts.
    QCOMPARE(text.show(), text.japanese);
}

void TranslationTest::theNewerDialogsLeaveNoEnglish() {
    const Japanese ja;
    QStringList english;
    QStringList walked;
    // Collects and does not fail at once, so a single run lists all the English left in all the
    // dialogs. `walked` records what was really looked at, for the check at the end.
    const auto walk = [&](const QString& which, QWidget* root) {
        walked << which;
        for (const QString& text : englishTexts(root))
            english << which + ": " + text;
    };
    {
        // The export's progress dialog, and every box and file or print dialog the window and
        // its attachment row show.
        OnStore w;
        const testsupport::TempDir dir;
        // Held at 2 messages, with a wait for the count, so that the label is checked with its
        // numbers in it.
        exportInbox(w, dir.file("out"), false, 2, [&](QProgressDialog& p) {
            labelWhenCounted(p, 2);
            walk(QStringLiteral("export progress"), &p);
        });
        // Takes the place of waiting for the user: each dialog is walked and then rejected, so
        // nothing is printed. The lambda uses local variables and is removed before they go.
        const app::ModalRunner previous = app::setModalRunner([&](QDialog& dialog) {
            // Object name and class together, such as "PrintDialog QPrintDialog"; the list at the
            // end of the test uses the same form.
            walk(dialog.objectName() + " " + dialog.metaObject()->className(), &dialog);
            return static_cast<int>(QDialog::Rejected);
        });
        w.form->miFPrint->trigger();
        app::setModalRunner(previous);
    }
    {
        OnCases w;
        const app::ModalRunner previous = app::setModalRunner([&](QDialog& dialog) {
            dialog.show();
            walk(dialog.objectName() + " " + dialog.metaObject()->className(), &dialog);
            return static_cast<int>(QDialog::Rejected);
        });
        // The row for attachments is visible when the message has one, and the walk skips what is
        // hidden.
        selectMessage(*w.form, caseWithAttachment().first);
        walk(QStringLiteral("window with an attachment"), w.form.get());
        // Opens the file dialog, which the runner above walks and rejects, so no file is saved.
        w.form->DecodedView->SaveAttachmentButton->click();
        app::setModalRunner(previous);
    }
    {
        TAboutBox box;
        app::translateTree(&box);
        walk(QStringLiteral("About box"), &box);
    }
    {
        // Provides the file for the window and removes it again when the block ends.
        HelpFilesBeside files;
        app::HelpWindow help;
        help.showFile(files.japanese);
        walk(QStringLiteral("help window"), &help);
    }
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
    // A dialog that did not open leaves no English behind either, and the check above would pass
    // without having seen it. These two depend on a command and a selected message, so their visit
    // is checked by name.
    for (const char* dialog : {"PrintDialog QPrintDialog", "SaveAttachmentDialog QFileDialog"})
        QVERIFY2(walked.contains(QLatin1String(dialog)),
                 qPrintable(walked.join(QStringLiteral(", "))));
}

// Makes the application object before the tests run; the widgets and the path of the test program
// both need it.
QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
