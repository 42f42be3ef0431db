#include "window_figures.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/data_grid.h"
#include "app/main_form.h"
#include "app/quick_filter.h"
#include "bench_store.h"
#include "jet/mail_store_layout.h"
#include "timing.h"

namespace benchkit {
namespace {

namespace fs = std::filesystem;

std::string text(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string ms(double seconds) {
    return text("%.2f ms", seconds * 1e3);
}

std::string ratio(double ours, double peer) {
    return peer > 0 ? text("%.2f", ours / peer) : "-";
}

// The benchmark set's first `messages` messages, all in the inbox; texts left out (the
// figures read only the list).
void writeOneFolderStore(const benchstore::MessageSet& set, const std::string& path) {
    jet::Writer w(path, jet::Format::Jet4);
    w.addRow(w.addTable("DBInfoTBL", jet::mailstore::infoColumns()), {benchstore::kVersion});
    const int folders = w.addTable("FolderTBL", jet::mailstore::folderColumns());
    w.addRow(folders,
             {benchstore::kInboxFolderNo, benchstore::folderNames().front(), std::int64_t{294}});
    const int data = w.addTable("DataTBL", jet::mailstore::dataColumns());
    for (const std::string_view table : benchstore::textTables())
        w.addTable(std::string(table), jet::mailstore::textColumns());
    for (int i = 0; i < set.size(); ++i) {
        benchstore::Message m = set.message(i);
        w.addRow(data, {m.dataNo, std::int64_t{23}, std::move(m.title), std::move(m.userId),
                        std::move(m.userName), m.time, m.read, benchstore::kInboxFolderNo});
    }
    w.finish();
}

struct Sqlite {
    Sqlite() {
        if (sqlite3_open(":memory:", &db) != SQLITE_OK)
            throw std::runtime_error("cannot open SQLite in memory");
    }
    ~Sqlite() { sqlite3_close(db); }
    void exec(const char* sql) const {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    // Runs a statement with one text parameter (or none) and steps through all its rows.
    int rows(const char* sql, const std::string& parameter = {}) const {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (!parameter.empty())
            sqlite3_bind_text(st, 1, parameter.c_str(), -1, SQLITE_TRANSIENT);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++n;
        sqlite3_finalize(st);
        return n;
    }
    sqlite3* db = nullptr;
};

}  // namespace

std::vector<WindowFigure> windowFigures(const std::string& dir, int messages, bool quick) {
    const benchstore::MessageSet set(messages);
    const std::string label = std::to_string(messages / 1000) + "k";
    const std::string storeDir = dir + "/window-" + label;
    const std::string prefix = storeDir + "/prefix";
    if (!fs::exists(storeDir + "/CABDATA.MDB")) {
        fs::create_directories(storeDir);
        writeOneFolderStore(set, storeDir + "/CABDATA.MDB");
        benchstore::writePrefix(prefix, storeDir);
    }
    setenv("WINEPREFIX", prefix.c_str(), 1);
    auto form = std::make_unique<TForm1>();
    form->show();
    const QDeadlineTimer deadline(120'000);
    while (!(form->activated() && form->MailQuery.active())) {
        if (deadline.hasExpired())
            throw std::runtime_error("the window did not list the folder; status line: " +
                                     form->statusText().toStdString());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (form->MailQuery.recordCount() != messages)
        throw std::runtime_error("the folder lists " +
                                 std::to_string(form->MailQuery.recordCount()) + " messages");

    // The same subjects and senders in SQLite.
    Sqlite peer;
    peer.exec("CREATE TABLE m (title TEXT, name TEXT, id TEXT)");
    peer.exec("BEGIN");
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(peer.db, "INSERT INTO m VALUES (?1, ?2, ?3)", -1, &st, nullptr);
        for (int i = 0; i < messages; ++i) {
            const benchstore::Message m = set.message(i);
            sqlite3_bind_text(st, 1, m.title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, m.userName.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, m.userId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    peer.exec("COMMIT");

    const Plan plan = quick ? Plan{0, 1} : Plan{2, 15};
    // What a person types: the first characters of a word of a subject, one at a time.
    const QString word = QString::fromStdString(set.message(messages / 2).title).left(4);
    QLineEdit* field = form->QuickFilter->QuickFilterEdit;
    // Ctrl+F folds the folder's subjects and senders once; each keystroke then searches them.
    const auto opening = std::chrono::steady_clock::now();
    form->QuickFilter->open();
    const double open =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count();
    std::vector<double> keystrokes;
    for (int run = 0; run < plan.warmups + plan.runs; ++run) {
        field->clear();
        for (qsizetype n = 1; n <= word.size(); ++n) {
            const auto start = std::chrono::steady_clock::now();
            field->setText(word.left(n));
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (run >= plan.warmups)
                keystrokes.push_back(t);
        }
    }
    const double keystroke = median(keystrokes);
    if (form->MailGrid->model()->rowCount() == 0)
        throw std::runtime_error("the quick filter found nothing for its word");
    const std::string like = "%" + word.toStdString() + "%";
    const double likeSeconds = medianSeconds(plan, [&](int) {
        peer.rows("SELECT rowid FROM m WHERE title LIKE ?1 OR name LIKE ?1 OR id LIKE ?1", like);
    });
    form->QuickFilter->clear();

    const double sort = medianSeconds(plan, [&](int) {
        form->MailGrid->sortBy(-1);
        form->MailGrid->sortBy(0);
    });
    const double orderBy =
        medianSeconds(plan, [&](int) { peer.rows("SELECT rowid FROM m ORDER BY title"); });
    form->MailGrid->sortBy(-1);

    return {
        {"quick_filter/" + label, ms(keystroke) + " (Ctrl+F " + ms(open) + ")",
         ms(likeSeconds) + " (SQLite LIKE)", ratio(keystroke, likeSeconds), "< 20 ms",
         keystroke < 0.020},
        {"sort_subject/" + label, ms(sort), ms(orderBy) + " (SQLite ORDER BY)",
         ratio(sort, orderBy), "< 50 ms", sort < 0.050},
    };
}

}  // namespace benchkit
