#include "window_figures.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "store/schema.h"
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

    form.reset();
    std::vector<WindowFigure> figures = {
        {"quick_filter/" + label, ms(keystroke) + " (Ctrl+F " + ms(open) + ")",
         ms(likeSeconds) + " (SQLite LIKE)", ratio(keystroke, likeSeconds), "< 20 ms",
         keystroke < 0.020},
        {"sort_subject/" + label, ms(sort), ms(orderBy) + " (SQLite ORDER BY)",
         ratio(sort, orderBy), "< 50 ms", sort < 0.050},
    };
    for (WindowFigure& f : paneFigures(dir, quick))
        figures.push_back(std::move(f));
    return figures;
}

// --- the display pane --------------------------------------------------------------------------

namespace {

// The pane store: the inbox lists kSmall texts of 4 KB (newest first), then kLarge texts of
// 1 MB (bytes of UTF-8), then one memo of 16 MiB less 64 KiB as Jet4 stores it (UTF-16: a
// memo's length must stay below 16 MiB), a text of about 13 MB, then one of the same stored
// size whose body is a single line (a long HTML line without line ends), about 8 MB.
constexpr int kSmall = 24;
constexpr int kLarge = 5;
constexpr std::size_t kSmallBytes = 4096;
constexpr std::size_t kLargeBytes = 1 << 20;
constexpr std::size_t kHugeStored = (16 << 20) - (64 << 10);
constexpr int kHuge = kSmall + kLarge;
constexpr int kHugeLine = kHuge + 1;
constexpr int kRows = kHugeLine + 1;

const char* const kBodyLines[] = {
    "お世話になっております。先日の打ち合わせの件でご連絡いたします。",
    "The quarterly figures are attached; please check the totals before Friday.",
    "資料を送付いたしましたので、ご確認のほどよろしくお願いいたします。",
    "  > On Monday the build server was moved to the new rack in room 4.",
    "来週の会議は午後三時から第二会議室で行う予定です。",
    "Order 20141203-0042: 3 x A4 paper (500 sheets), 1 x toner cartridge TN-2010",
    "ご不明な点がございましたら、お気軽にお問い合わせください。",
    "----------------------------------------------------------------------",
};

// The bytes of a text in UTF-16 (every character of these texts is in the BMP).
std::size_t utf16Bytes(std::string_view utf8) {
    return 2 * static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
               return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
           }));
}

// A mail of exactly `bytes` bytes of UTF-8 with CR LF line ends (or as many whole lines as stay
// within `stored` bytes of UTF-16): the header lines of a received mail (an encoded subject
// among them), then lines of Japanese and English in turn.
std::string paneText(int n, std::size_t bytes, std::size_t stored = SIZE_MAX) {
    const std::string id = std::to_string(n);
    std::string t;
    t.reserve(std::min(bytes, stored));
    t += "Return-Path: <tanaka@example.co.jp>\r\n";
    for (int hop = 1; hop <= 3; ++hop)
        t += "Received: from mx" + std::to_string(hop) +
             ".example.co.jp (mx.example.co.jp [192.0.2.7])\r\n\tby mail.orvane.example.jp "
             "(Postfix) with ESMTPS id 4T" +
             id + "Q1234\r\n\tfor <suzuki@orvane.example.jp>; Mon, 1 Dec 2014 10:0" +
             std::to_string(hop) + ":00 +0900\r\n";
    t += "Message-ID: <20141201" + id + ".4242@example.co.jp>\r\n";
    t += "Date: Mon, 1 Dec 2014 10:04:00 +0900\r\n";
    t += "From: =?UTF-8?B?55Sw5Lit?= <tanaka@example.co.jp>\r\n";
    t += "To: suzuki@orvane.example.jp\r\n";
    t += "Subject: =?UTF-8?B?5Lya6K2w?= " + id + "\r\n";
    t += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n";
    t += "Content-Transfer-Encoding: 8bit\r\nX-Mailer: Mailer 4.1\r\n\r\n";
    std::size_t units = utf16Bytes(t);
    for (std::size_t line = 0;; ++line) {
        const std::string_view body = kBodyLines[line % std::size(kBodyLines)];
        const std::size_t more = utf16Bytes(body) + 4;
        if (t.size() + body.size() + 4 > bytes || units + more > stored)
            return t;
        t += body;
        t += "\r\n";
        units += more;
    }
    t.append(bytes - t.size() - 2, '.');
    t += "\r\n";
    return t;
}

// A mail of `stored` bytes of UTF-16 (less a few) whose body is one line: the headers of a
// received HTML mail, then a paragraph of Japanese and English repeated without a line end.
std::string oneLineText(int n, std::size_t stored) {
    std::string t = paneText(n, 0);
    const std::string type = "Content-Type: text/plain";
    t.replace(t.find(type), type.size(), "Content-Type: text/html");
    t += "<html><body><p>";
    std::size_t units = utf16Bytes(t);
    for (std::size_t i = 0;; ++i) {
        const std::string_view part = kBodyLines[i % (std::size(kBodyLines) - 1)];
        const std::size_t more = utf16Bytes(part) + 2;
        if (units + more + 40 > stored)
            break;
        t += part;
        t += ' ';
        units += more;
    }
    t += "</p></body></html>";
    return t;
}

std::string textOfRow(int row) {
    if (row < kSmall)
        return paneText(row, kSmallBytes);
    if (row < kHuge)
        return paneText(row, kLargeBytes);
    if (row == kHuge)
        return paneText(row, SIZE_MAX, kHugeStored);
    return oneLineText(row, kHugeStored);
}

// The least size of the text of a row as the pane shows it.
std::size_t leastShown(int row) {
    return row < kSmall ? kSmallBytes / 4 : row < kHuge ? kLargeBytes / 4 : 4 << 20;
}

// Writes the pane store under dir when missing; returns its prefix.
std::string paneStore(const std::string& dir) {
    const std::string storeDir = dir + "/window-panes-2";
    const std::string prefix = storeDir + "/prefix";
    if (fs::exists(storeDir + "/CABDATA.MDB"))
        return prefix;
    fs::create_directories(storeDir);
    {
        const std::string partial = storeDir + "/CABDATA.MDB.part";
        jet::Writer w(partial, jet::Format::Jet4);
        w.addRow(w.addTable("DBInfoTBL", jet::mailstore::infoColumns()), {benchstore::kVersion});
        const int folders = w.addTable("FolderTBL", jet::mailstore::folderColumns());
        w.addRow(folders, {benchstore::kInboxFolderNo, benchstore::folderNames().front(),
                           std::int64_t{294}});
        const int data = w.addTable("DataTBL", jet::mailstore::dataColumns());
        int received = -1;
        for (const std::string_view table : benchstore::textTables()) {
            const int t = w.addTable(std::string(table), jet::mailstore::textColumns());
            if (table == *benchstore::textTableOf(20))
                received = t;
        }
        for (int row = 0; row < kRows; ++row) {
            const std::int64_t dataNo = row + 1;
            // Row 0 the newest: the list shows them in this order.
            w.addRow(data, {dataNo, std::int64_t{20}, "会議 " + std::to_string(row),
                            std::string("tanaka@example.co.jp"), std::string("田中"),
                            jet::Date{jet::makeDate(2014, 12, 1, 10).days - row / 1440.0},
                            row % 3 == 0, benchstore::kInboxFolderNo});
            w.addRow(received, {dataNo, textOfRow(row)});
        }
        w.finish();
        fs::rename(partial, storeDir + "/CABDATA.MDB");
    }
    benchstore::writePrefix(prefix, storeDir);
    return prefix;
}

std::unique_ptr<TForm1> openPanes(const std::string& prefix) {
    setenv("WINEPREFIX", prefix.c_str(), 1);
    auto form = std::make_unique<TForm1>();
    form->show();
    const QDeadlineTimer deadline(120'000);
    while (!(form->activated() && form->MailQuery.active() &&
             !form->MailTextRichEdit->document()->isEmpty())) {
        if (deadline.hasExpired())
            throw std::runtime_error("the window did not list the pane store; status line: " +
                                     form->statusText().toStdString());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (form->MailQuery.recordCount() != kRows)
        throw std::runtime_error("the pane store lists " +
                                 std::to_string(form->MailQuery.recordCount()) + " messages");
    return form;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintCounter() override { widget_->removeEventFilter(this); }
    int count() const { return count_; }
    bool eventFilter(QObject*, QEvent* event) override {
        count_ += event->type() == QEvent::Paint;
        return false;
    }

  private:
    QWidget* widget_;
    int count_ = 0;
};

// Moves the list to row and processes events until the display pane holds the whole text of
// the message and has been painted with it (as the window's event loop paints it; painted here
// when it was not).
void moveAndPaint(TForm1& form, std::int64_t row) {
    const PaintCounter paints(form.MailTextRichEdit->viewport());
    form.MailQuery.moveTo(row);
    const QDeadlineTimer deadline(120'000);
    while (form.textLoading()) {
        if (deadline.hasExpired())
            throw std::runtime_error("the pane did not finish loading row " + std::to_string(row));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    const int before = paints.count();
    QCoreApplication::processEvents();
    if (paints.count() == before)
        form.MailTextRichEdit->viewport()->repaint();
}

// The pane shows a text of the row's size.
void checkShown(const TForm1& form, std::int64_t row) {
    const auto shown =
        static_cast<std::size_t>(form.MailTextRichEdit->document()->characterCount());
    if (form.MailQuery.recNo() != row || shown < leastShown(static_cast<int>(row)))
        throw std::runtime_error("row " + std::to_string(row) + " shows " + std::to_string(shown) +
                                 " characters");
}

// Median seconds of a move between the rows [first, first + count), in turn.
double paneMoves(TForm1& form, int first, int count, const Plan& plan) {
    int k = 0;
    return medianSeconds(plan, [&](int) {
        const std::int64_t row = first + (k++ % count);
        moveAndPaint(form, row);
        checkShown(form, row);
    });
}

// A bare QPlainTextEdit of the display pane's size and font given the same texts (line ends as
// "\n", nothing filtered) and painted.
double barePane(const TForm1& form, int first, int count, const Plan& plan) {
    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    pane.setFont(form.MailTextRichEdit->font());
    pane.resize(form.MailTextRichEdit->size());
    pane.show();
    std::vector<QString> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(QString::fromStdString(textOfRow(first + i))
                            .replace(QLatin1String("\r\n"), QLatin1String("\n")));
    int k = 0;
    return medianSeconds(plan, [&](int) {
        pane.setPlainText(texts[static_cast<std::size_t>(k++ % count)]);
        QCoreApplication::processEvents();
        pane.viewport()->repaint();
    });
}

struct Freeze {
    double longestGap = 0;  // seconds
    double shown = 0;       // seconds from the move to the whole text painted
};

// Lets the window's events run for `ms` milliseconds.
void runEvents(int ms) {
    const QDeadlineTimer until(ms);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// A timer ticking every 10 ms on the window's thread while the list moves to the huge memo of
// `row`, the whole text is shown and painted, and a person works with it: the pane scrolled to
// its end and to its right edge, lines wrapped and unwrapped, the font a step larger and back,
// the window made wider and back, and the list moves back. The largest gap between two ticks
// (the start and the end count as ticks).
Freeze hugeMemo(TForm1& form, int row) {
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(clock.nsecsElapsed()); });
    clock.start();
    timer.start();
    ticks.push_back(0);
    moveAndPaint(form, row);
    const double shown = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    checkShown(form, row);
    runEvents(300);
    QPlainTextEdit* pane = form.MailTextRichEdit;
    const auto paint = [&] {
        QCoreApplication::processEvents();
        pane->viewport()->repaint();
        runEvents(50);
    };
    QScrollBar* bar = pane->verticalScrollBar();
    bar->setValue(bar->maximum());
    paint();
    pane->horizontalScrollBar()->setValue(pane->horizontalScrollBar()->maximum());
    paint();
    for (int twice = 0; twice < 2; ++twice) {
        form.miVWordWrapClick();
        paint();
    }
    form.miVIncFontClick();
    paint();
    form.miVDecFontClick();
    paint();
    const QSize size = form.size();
    form.resize(size + QSize(80, 40));
    paint();
    form.resize(size);
    paint();
    moveAndPaint(form, 0);
    runEvents(100);
    ticks.push_back(clock.nsecsElapsed());
    timer.stop();
    qint64 longest = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, ticks[i] - ticks[i - 1]);
    return {static_cast<double>(longest) / 1e9, shown};
}

// The worst of `runs` runs of hugeMemo.
Freeze worstFreeze(TForm1& form, int row, int runs) {
    Freeze worst;
    for (int run = 0; run < runs; ++run) {
        const Freeze f = hugeMemo(form, row);
        worst.longestGap = std::max(worst.longestGap, f.longestGap);
        worst.shown = std::max(worst.shown, f.shown);
    }
    return worst;
}

}  // namespace

std::vector<WindowFigure> paneFigures(const std::string& dir, bool quick) {
    auto form = openPanes(paneStore(dir));
    const Plan smallPlan = quick ? Plan{0, 3} : Plan{10, 101};
    const Plan largePlan = quick ? Plan{0, 1} : Plan{2, 21};
    const double small = paneMoves(*form, 0, kSmall, smallPlan);
    const double smallBare = barePane(*form, 0, kSmall, smallPlan);
    const double large = paneMoves(*form, kSmall, kLarge, largePlan);
    const double largeBare = barePane(*form, kSmall, kLarge, largePlan);
    const Freeze huge = worstFreeze(*form, kHuge, quick ? 1 : 5);
    const Freeze line = worstFreeze(*form, kHugeLine, quick ? 1 : 5);
    const auto bare = [](double s) { return ms(s) + " (bare QPlainTextEdit)"; };
    return {
        {"pane_move_4k", ms(small), bare(smallBare), ratio(small, smallBare), "<= 4 ms",
         small <= 4e-3},
        {"pane_move_1m", ms(large), bare(largeBare), ratio(large, largeBare), "<= 100 ms",
         large <= 0.100},
        {"pane_freeze_16m", ms(huge.longestGap) + " longest gap",
         ms(huge.shown) + " (whole text shown)", "-", "<= 1 s", huge.longestGap <= 1.0},
        {"pane_freeze_16m_line", ms(line.longestGap) + " longest gap",
         ms(line.shown) + " (whole text shown)", "-", "<= 1 s", line.longestGap <= 1.0},
    };
}

double paneMoveSeconds(const std::string& dir, const std::string& size, int moves) {
    auto form = openPanes(paneStore(dir));
    const Plan plan{1, moves};
    if (size == "4k")
        return paneMoves(*form, 0, kSmall, plan);
    if (size == "1m")
        return paneMoves(*form, kSmall, kLarge, plan);
    if (size == "16m" || size == "16m_line") {  // the longest gap
        std::vector<double> gaps;
        for (int run = 0; run < moves; ++run)
            gaps.push_back(hugeMemo(*form, size == "16m" ? kHuge : kHugeLine).longestGap);
        return median(std::move(gaps));
    }
    throw std::runtime_error("no pane size " + size + " (4k, 1m, 16m or 16m_line)");
}

}  // namespace benchkit
