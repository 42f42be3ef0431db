// bench_figures: measures the viewer's figures on the benchmark stores, each beside a peer
// measured in the same run, and prints the table of report.h.
//
//   bench_figures --stores DIR [--small N] [--main N] [--large N] [--large-jet3 N] [--quick]
//                 [--main-only]
//     DIR/jet4-<N>, DIR/jet3-<N>, DIR/jet4-<N>-short: stores written by storegen (written here
//     when missing). The main size is measured in Jet4 and Jet3 and the small size in Jet4, all
//     of the standard mix. The scale stores, near the formats' limits: the large size in Jet4 of
//     the short mix (beside the main size of the same mix, for growth) and the large Jet3 size
//     of the standard mix (beside the main Jet3 store). --quick runs each figure once without
//     warm-up (for checking that it works); --main-only measures the main size alone.
//   bench_figures --profile FIGURE --store DIR --messages N [--mix short] [--runs R]
//                 [--growth-store DIR --growth-messages N]
//     repeats one figure (folder_switch, folder_switch_first, move_warm, move_cold,
//     move_cold_received (the growth rows' move_cold, on EmRcvTextTBL; with a growth store, in
//     turn with that larger store as the growth row takes it), activation,
//     window_move, pane_4k, pane_1m, pane_16m, pane_16m_line, rss, export_maildir, export_mbox,
//     search) R times (default 20; rss once) on one store, for a profiler; prints the median
//     (move_warm_p50: the warm move's lookups timed one by one beside SQLite's, once; panes: the
//     pane rows of the table).
//   bench_figures --rss-child PREFIX
//     activates the viewer on PREFIX, visits every folder and prints its peak memory in kB.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "activation_figures.h"
#include "bench_store.h"
#include "engine_figures.h"
#include "export_figures.h"
#include "filter_figures.h"
#include "imap_figures.h"
#include "mail_figures.h"
#include "process_figures.h"
#include "report.h"
#include "search_figures.h"
#include "window_figures.h"

namespace {

using benchfigures::factor;
using benchfigures::milliseconds;
using benchfigures::Report;
using benchfigures::Row;

struct Options {
    std::string stores;
    int small = 10'000;
    int main = 100'000;
    int large = 500'000;      // Jet4, short mix: under 2 GB
    int largeJet3 = 200'000;  // Jet3, standard mix: under 1 GB
    bool quick = false;
    bool mainOnly = false;  // the main size alone, in Jet4 and Jet3
};

struct Plans {
    benchkit::Plan engine{2, 21};
    benchkit::Plan process{1, 11};
    benchkit::Plan activation{1, 11};
    benchkit::Plan filter{1, 7};
    int lookups = 20'000;  // random DataNo per warm-move run, each timed
    int lookupWarmups = 200;
    int windowMoves = 101;
    benchkit::Plan decodeMoves{3, 61};  // window moves, decoding on and off in turn
    benchkit::Plan coldInTurn{2, 61};   // move_cold of two stores in turn, for growth
    benchkit::Plan firstInTurn{0, 5};   // children of folder_switch_first, the two stores in turn
    static Plans quick() {
        return {{0, 1}, {0, 1}, {0, 1}, {0, 1}, 50, 0, 3, {0, 3}, {0, 1}, {0, 1}};
    }
};

std::string sizeLabel(int messages) {
    return messages % 1000 == 0 ? std::to_string(messages / 1000) + "k" : std::to_string(messages);
}

// What a store is there for: the main stores' targets, the small one and the growth bases shown
// for growth, the scale stores' absolute targets near the formats' limits.
enum class Role { Main, Growth, Scale };

struct BenchStore {
    jet::Format format;
    int messages;
    benchstore::Mix mix;
    Role role;
    std::string name() const {
        return std::string(format == jet::Format::Jet4 ? "jet4-" : "jet3-") + sizeLabel(messages) +
               (mix == benchstore::Mix::Short ? "-short" : "");
    }
};

// The figures of one store that the growth rows compare.
struct StoreFigures {
    std::string name;
    int messages = 0;
    double folderSwitch = 0;
    double firstSwitch = 0;
    double moveWarm = 0;
    // move_cold on EmRcvTextTBL in every store, for growth (taken with the larger store's in turn)
    std::string mdb;
    std::string dir;  // and the first switch, in children taken in turn
    BenchStore store{};
    benchstore::Message received;
    double activation = 0;
    double processList = 0;
    double windowMove = 0;
    long long rssKb = 0;
};

constexpr std::int64_t kReceivedKind = 20;  // texts in EmRcvTextTBL

// The inbox's newest message of a kind.
benchstore::Message newestInInbox(const benchstore::MessageSet& set, std::int64_t kind) {
    std::optional<benchstore::Message> best;
    for (int i = 0; i < set.size(); ++i) {
        benchstore::Message m = set.message(i);
        if (m.folderNo == benchstore::kInboxFolderNo && m.kind == kind &&
            (!best || m.time.days > best->time.days))
            best = std::move(m);
    }
    if (!best)
        throw std::runtime_error("the store's inbox holds no message of kind " +
                                 std::to_string(kind));
    return *best;
}

std::string ratioText(double ours, double peer) {
    return peer > 0 ? factor(ours / peer) : "-";
}

// The first folder switch of a session, in a process of its own as a session is: in this
// process, after other stores' figures, its heap slowed the figure by a fifth to a half (307 and
// 401 ms against 254 to 266 ms in a new process, on jet4-500k-short).
double firstSwitchInChild(const std::string& exe, const BenchStore& store, const std::string& dir,
                          int runs) {
    std::vector<std::string> argv{exe,
                                  "--profile",
                                  "folder_switch_first",
                                  "--store",
                                  dir,
                                  "--messages",
                                  std::to_string(store.messages),
                                  "--runs",
                                  std::to_string(runs)};
    if (store.mix == benchstore::Mix::Short) {
        argv.emplace_back("--mix");
        argv.emplace_back("short");
    }
    const std::string out = benchkit::commandOutput(argv);
    const std::size_t tab = out.find('\t');
    if (out.rfind("folder_switch_first\t", 0) != 0 || tab == std::string::npos)
        throw std::runtime_error("the first folder switch's child printed: " + out);
    return std::stod(out.substr(tab + 1)) / 1e3;
}

StoreFigures measureStore(const Options& options, const Plans& plans, const BenchStore& store,
                          const std::string& exe, Report& report) {
    // Every figure of a store in a cache folder of its own, empty at the start: no row index kept
    // by an earlier run or by a person's own use of the store is taken (it changed the cold
    // figures from one run to the next).
    const benchkit::ScratchCache storeCache;
    const jet::Format format = store.format;
    const int messages = store.messages;
    const std::string name = store.name();
    const benchstore::MessageSet set(messages, store.mix);
    const benchstore::StoreFiles files =
        benchstore::ensureStore(options.stores + "/" + name, set, format);
    const benchstore::Facts facts = set.facts();
    StoreFigures figures;
    figures.name = name;
    figures.messages = messages;
    figures.store = store;

    // 1. The folder switch to the largest folder, against SQLite running the same two
    // statements, against the floor of reading DataTBL's pages twice, and against mdb-export.
    const benchkit::FolderSwitch fs =
        benchkit::folderSwitch(files.mdb(), facts.largestFolderNo, plans.engine);
    const benchkit::FolderSwitch fsSqlite =
        benchkit::folderSwitchSqlite(files.sqlite(), facts.largestFolderNo, plans.engine);
    for (const benchkit::FolderSwitch* f : {&fs, &fsSqlite})
        if (f->total != facts.largestFolderRows || f->unread != facts.largestFolderUnread)
            throw std::runtime_error(name + ": the largest folder lists " +
                                     std::to_string(f->total) + " messages, " +
                                     std::to_string(f->unread) + " unread; expected " +
                                     std::to_string(facts.largestFolderRows) + ", " +
                                     std::to_string(facts.largestFolderUnread));
    const double floor = benchkit::tablePagesTwiceSeconds(files.mdb(), "DataTBL", plans.engine);
    const double exportData = benchkit::mdbExportSeconds(files.mdb(), "DataTBL", plans.process);
    figures.folderSwitch = fs.seconds;
    report.add({"folder_switch/" + name, milliseconds(fs.seconds),
                milliseconds(fsSqlite.seconds) + " (SQLite)",
                ratioText(fs.seconds, fsSqlite.seconds), "<= 0.50",
                fs.seconds <= 0.5 * fsSqlite.seconds});
    report.add({"folder_switch_floor/" + name, milliseconds(fs.seconds),
                milliseconds(floor) + " (pread x2)", ratioText(fs.seconds, floor), "<= 3.00",
                fs.seconds <= 3 * floor});
    report.add({"folder_switch_export/" + name, milliseconds(fs.seconds),
                milliseconds(exportData) + " (mdb-export)", ratioText(fs.seconds, exportData),
                "<= 0.50", fs.seconds <= 0.5 * exportData});

    const double firstSwitch = firstSwitchInChild(exe, store, files.dir, plans.process.runs);
    figures.firstSwitch = firstSwitch;
    const bool isLarge = store.role == Role::Scale;
    const std::string storeSize = benchfigures::megabytes(
        static_cast<long long>(std::filesystem::file_size(files.mdb()) / 1024));
    report.add({"folder_switch_first/" + name, milliseconds(firstSwitch),
                milliseconds(fsSqlite.seconds) + " (SQLite, warm)",
                ratioText(firstSwitch, fsSqlite.seconds),
                isLarge ? "<= 250 ms (" + storeSize + " store)" : "(shown)",
                !isLarge || firstSwitch <= 0.25});

    // 2. Text loads on an open connection, against SQLite's bound statement on an index, each
    // lookup timed on its own.
    const std::vector<benchstore::Message> sample = benchkit::sampleMessages(set, plans.lookups);
    const auto [warm, sqlite] =
        benchkit::moveWarmLatencies(files.mdb(), files.sqlite(), sample, plans.lookupWarmups);
    if (warm.bytes != sqlite.bytes)
        throw std::runtime_error(name + ": the text loads read " + std::to_string(warm.bytes) +
                                 " bytes, SQLite " + std::to_string(sqlite.bytes));
    figures.moveWarm = warm.p50;
    const auto latency = [](const benchkit::Latency& l) {
        return milliseconds(l.p50) + " (p99 " + milliseconds(l.p99) + ")";
    };
    report.add({"move_warm/" + name, latency(warm), latency(sqlite),
                ratioText(warm.p50, sqlite.p50), "p50 <= 1.00 and < 1 ms",
                warm.p50 <= sqlite.p50 && warm.p50 < 1e-3});

    // 3. The first text load on a new connection, against one full read of its text table; and
    // the first text load after the activation's lists.
    const benchstore::Message first = benchkit::firstShownMessage(set);
    const double cold = benchkit::moveCold(files.mdb(), first, plans.engine);
    const std::string table = benchkit::textTableName(first);
    const double exportText = benchkit::mdbExportSeconds(files.mdb(), table, plans.process);
    report.add({"move_cold/" + name, milliseconds(cold),
                milliseconds(exportText) + " (" + table + ")", ratioText(cold, exportText),
                "<= 1.00", cold <= exportText});
    // For growth, the same on one table whatever the store's first shown message (the newest
    // received message of the inbox, in EmRcvTextTBL, the largest text table): in growthRows.
    figures.mdb = files.mdb();
    figures.dir = files.dir;
    figures.received = newestInInbox(set, kReceivedKind);
    const double firstText = benchkit::firstTextSeconds(files.mdb(), first, plans.engine);
    report.add(
        {"first_text/" + name, milliseconds(firstText), "-", "-", "<= 2 ms", firstText <= 2e-3});

    // 4. Whole processes: the tool against the sqlite3 command line on the same statement.
    const std::string tool = (std::filesystem::path(exe).parent_path() / "orvane-mail").string();
    // The commands in turn with sqlite3, 31 runs each: list and show as well as sql. Their kept
    // row indexes go to a cache folder of the run's own.
    const benchkit::ScratchCache cache;
    for (const auto& [figure, command, sql] :
         benchkit::processCommands(tool, files.mdb(), facts.largestFolderNo, first.dataNo, table)) {
        const auto [ours, peer] =
            benchkit::commandPairSeconds(command, {"sqlite3", files.sqlite(), sql},
                                         options.quick ? plans.process : benchkit::Plan{2, 31});
        report.add({figure + name, milliseconds(ours), milliseconds(peer) + " (sqlite3)",
                    ratioText(ours, peer), "<= 1.00", ours <= peer});
        if (std::string_view(figure) == "process_list/")
            figures.processList = ours;
    }

    // 5. The window's activation, against the same read of DataTBL as figure 1.
    const double activation =
        benchkit::activationSeconds(files.prefix(), facts.inboxNewestDataNo, plans.activation);
    figures.activation = activation;
    report.add({"activation/" + name, milliseconds(activation), milliseconds(exportData),
                ratioText(activation, exportData), "<= 1.50", activation <= 1.5 * exportData});
    if (isLarge)
        report.add({"scale_activation/" + name, milliseconds(activation), "-", "-",
                    "<= 1 s (" + storeSize + " store)", activation <= 1.0});

    // 5b. One message move in the window, list to painted pane.
    std::size_t moveBytes = 0;
    const double windowMove =
        benchkit::windowMoveSeconds(files.prefix(), plans.windowMoves, &moveBytes);
    figures.windowMove = windowMove;
    report.add({"window_move/" + name, milliseconds(windowMove),
                "- (panes of " + std::to_string(moveBytes) + " bytes)", "-", "<= 4 ms",
                windowMove <= 4e-3});

    // The search index, on the main Jet4 store.
    if (format == jet::Format::Jet4 && store.role == Role::Main)
        for (const auto& f : benchkit::searchFigures(files, set, name, options.quick))
            report.add({f.name, f.ours, f.peer, f.ratio, f.target, f.met});

    // 6. Peak memory of a viewer that activates and visits every folder.
    const long long kb = benchkit::childPeakKb(exe, files.prefix());
    figures.rssKb = kb;
    const bool isMain = store.role == Role::Main;
    report.add(
        {"rss/" + name, benchfigures::megabytes(kb), "-", "-",
         isMain ? "< 200 MB" : (isLarge ? "<= 300 MB (" + storeSize + " store)" : "(growth)"),
         isMain ? kb < 200 * 1024 : (isLarge ? kb <= 300 * 1024 : true)});
    return figures;
}

// A figure's growth from a store to a larger one of the same format and mix (the same messages'
// rows and texts, more of them), beside the store's own growth in messages. Linear growth has a
// ratio of at most 1; the target leaves 20% for the noise of a shared machine.
void growthRow(Report& report, const std::string& figure, const StoreFigures& from,
               const StoreFigures& to, double atFrom, double atTo, bool memory = false) {
    const double growth = atFrom > 0 ? atTo / atFrom : 0;
    const double storeGrowth = static_cast<double>(to.messages) / from.messages;
    const auto value = [&](double v) {
        return memory ? benchfigures::megabytes(static_cast<long long>(v)) : milliseconds(v);
    };
    report.add({"growth/" + figure + "/" + to.name,
                factor(growth) + "x (" + value(atFrom) + " to " + value(atTo) + ")",
                factor(storeGrowth) + "x (from " + from.name + ")", ratioText(growth, storeGrowth),
                "<= 1.20", growth <= 1.20 * storeGrowth});
}

// move_cold of two stores taken in turn, a new connection to one and then to the other, so that
// a busy moment of the machine falls on both: taken minutes apart, in each store's own figures,
// the growth row read 0.75, 0.86, 1.53, 3.03 and 1.35 in five runs.
std::pair<double, double> moveColdInTurn(const std::string& fromMdb,
                                         const benchstore::Message& fromText,
                                         const std::string& toMdb,
                                         const benchstore::Message& toText,
                                         const benchkit::Plan& plan) {
    const benchkit::ScratchCache cache;
    std::vector<double> atFrom, atTo;
    for (int i = 0; i < plan.warmups + plan.runs; ++i) {
        const double a = benchkit::moveCold(fromMdb, fromText, {0, 1});
        const double b = benchkit::moveCold(toMdb, toText, {0, 1});
        if (i >= plan.warmups) {
            atFrom.push_back(a);
            atTo.push_back(b);
        }
    }
    return {benchkit::median(std::move(atFrom)), benchkit::median(std::move(atTo))};
}

// The first switch of two stores, a child for one and then one for the other, as move_cold's;
// each child's figure a median of its own runs, the row the median of the children's.
std::pair<double, double> firstSwitchInTurn(const std::string& exe, const StoreFigures& from,
                                            const StoreFigures& to, const benchkit::Plan& plan,
                                            int runs) {
    std::vector<double> atFrom, atTo;
    for (int i = 0; i < plan.warmups + plan.runs; ++i) {
        const double a = firstSwitchInChild(exe, from.store, from.dir, runs);
        const double b = firstSwitchInChild(exe, to.store, to.dir, runs);
        if (i >= plan.warmups) {
            atFrom.push_back(a);
            atTo.push_back(b);
        }
    }
    return {benchkit::median(std::move(atFrom)), benchkit::median(std::move(atTo))};
}

void growthRows(Report& report, const StoreFigures& from, const StoreFigures& to,
                const Plans& plans, const std::string& exe) {
    growthRow(report, "folder_switch", from, to, from.folderSwitch, to.folderSwitch);
    const auto [firstFrom, firstTo] =
        firstSwitchInTurn(exe, from, to, plans.firstInTurn, plans.process.runs);
    growthRow(report, "folder_switch_first", from, to, firstFrom, firstTo);
    growthRow(report, "move_warm", from, to, from.moveWarm, to.moveWarm);
    const auto [coldFrom, coldTo] =
        moveColdInTurn(from.mdb, from.received, to.mdb, to.received, plans.coldInTurn);
    growthRow(report, "move_cold", from, to, coldFrom, coldTo);
    growthRow(report, "activation", from, to, from.activation, to.activation);
    growthRow(report, "process_list", from, to, from.processList, to.processList);
    growthRow(report, "window_move", from, to, from.windowMove, to.windowMove);
    // The decoded rows kept are the largest folder's share of the store, which grows with it.
    growthRow(report, "rss", from, to, static_cast<double>(from.rssKb),
              static_cast<double>(to.rssKb), true);
}

void filterRows(const Plans& plans, bool quick, Report& report) {
    const qsizetype size = quick ? 200'000 : 10'000'000;
    const int headerLines = quick ? 2'000 : 100'000;
    const QString headers = benchkit::headerHeavyText(headerLines, size);
    const QString body = benchkit::bodyHeavyText(size);
    for (const auto& [name, text] :
         {std::pair{"filter_headers", &headers}, std::pair{"filter_body", &body}}) {
        const double rate = benchkit::filterRate(*text, plans.filter);
        const double copy = benchkit::copyRate(*text, plans.filter);
        report.add({name, benchfigures::megabytesPerSecond(rate),
                    benchfigures::megabytesPerSecond(copy) + " (memcpy)", ratioText(rate, copy),
                    ">= 500 MB/s", rate >= 500});
    }
}

// Decoding: throughput over the mix beside memcpy, and a window move with it on beside off.
void mailRows(const Plans& plans, const std::string& stores, Report& report) {
    const std::vector<std::string> mix = benchkit::mailMix();
    const double rate = benchkit::decodeRate(mix, plans.filter);
    const double copy = benchkit::mixCopyRate(mix, plans.filter);
    report.add({"decode_mix", benchfigures::megabytesPerSecond(rate),
                benchfigures::megabytesPerSecond(copy) + " (memcpy)", ratioText(rate, copy),
                ">= 50 MB/s", rate >= 50});
    const std::string prefix = stores + "/mail-mix";
    if (!std::filesystem::exists(prefix + "/drive_c/ORVANE/Data/CABDATA.MDB"))
        benchkit::writeMixPrefix(prefix, 700);
    const auto [on, off] = benchkit::decodedMoveSeconds(prefix, plans.decodeMoves);
    report.add({"move_decoded", milliseconds(on), milliseconds(off) + " (decoding off)",
                ratioText(on, off), "<= 1.50", on <= 1.5 * off});
}

// Keeps the table readable: the offscreen platform's warnings are dropped, the rest goes to
// standard error.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtWarningMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// One figure, repeated, on one store that exists already.
// The larger store of a growth row, for profiling it.
struct GrowthStore {
    std::string store;
    int messages = 0;
};

int profile(const std::string& figure, const std::string& dir, int messages, benchstore::Mix mix,
            int runs, const GrowthStore& growth) {
    const benchstore::MessageSet set(messages, mix);
    const benchstore::StoreFiles files{std::filesystem::absolute(dir).lexically_normal().string()};
    const benchkit::Plan plan{1, runs};
    double seconds = 0;
    if (figure == "folder_switch") {
        seconds = benchkit::folderSwitch(files.mdb(), benchstore::kInboxFolderNo, plan).seconds;
    } else if (figure == "folder_switch_first") {
        seconds = benchkit::firstFolderSwitchSeconds(files.mdb(), benchstore::kInboxFolderNo,
                                                     benchstore::kInboxFolderNo + 1, plan);
    } else if (figure == "rss") {
        const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
        std::printf("%s\t%s\n", figure.c_str(),
                    benchfigures::megabytes(benchkit::childPeakKb(exe, files.prefix())).c_str());
        return 0;
    } else if (figure == "move_warm") {
        seconds = benchkit::moveWarm(files.mdb(), benchkit::sampleMessages(set, 20'000), plan);
    } else if (figure == "move_warm_p50") {
        // The warm move as the table measures it, with its peer, their lookups in turn.
        const auto sample = benchkit::sampleMessages(set, 20'000);
        const auto [warm, sqlite] =
            benchkit::moveWarmLatencies(files.mdb(), files.sqlite(), sample, 200);
        std::printf(
            "move_warm p50 %.2f us p99 %.2f us\tSQLite p50 %.2f us p99 %.2f us\tratio %.2f\n",
            warm.p50 * 1e6, warm.p99 * 1e6, sqlite.p50 * 1e6, sqlite.p99 * 1e6,
            warm.p50 / sqlite.p50);
        return 0;
    } else if (figure == "move_decoded") {  // DIR: the mail mix's prefix (STORES/mail-mix)
        const benchkit::Plan moves{3, runs};
        const auto [on, off] = benchkit::decodedMoveSeconds(dir, moves);
        std::printf("%s\t%s\t%s (decoding off)\t%s\n", figure.c_str(), milliseconds(on).c_str(),
                    milliseconds(off).c_str(), ratioText(on, off).c_str());
        return 0;
    } else if (figure == "move_cold") {
        seconds = benchkit::moveCold(files.mdb(), benchkit::firstShownMessage(set), plan);
    } else if (figure == "move_cold_received") {  // the growth rows' move_cold
        seconds = benchkit::moveCold(files.mdb(), newestInInbox(set, kReceivedKind), plan);
        if (!growth.store.empty()) {  // as the growth row takes it, in turn with a larger store
            const benchstore::MessageSet larger(growth.messages, mix);
            const benchstore::StoreFiles to{
                std::filesystem::absolute(growth.store).lexically_normal().string()};
            const auto [a, b] =
                moveColdInTurn(files.mdb(), newestInInbox(set, kReceivedKind), to.mdb(),
                               newestInInbox(larger, kReceivedKind), plan);
            std::printf("%s\t%s\t%s\t%.2fx\n", figure.c_str(), milliseconds(a).c_str(),
                        milliseconds(b).c_str(), b / a);
            return 0;
        }
    } else if (figure == "window_move") {
        seconds = benchkit::windowMoveSeconds(files.prefix(), runs);
    } else if (figure.rfind("pane_", 0) == 0) {  // pane_4k, pane_1m, pane_16m, pane_16m_line
        seconds = benchkit::paneMoveSeconds(dir, figure.substr(5), runs);
    } else if (figure == "panes") {  // the pane rows of the table alone
        for (const auto& f : benchkit::paneFigures(dir, false))
            std::printf("%s\t%s\t%s\t%s\t%s\n", f.name.c_str(), f.ours.c_str(), f.peer.c_str(),
                        f.ratio.c_str(), f.target.c_str());
        return 0;
    } else if (figure == "export_maildir" || figure == "export_mbox") {
        // The export as the table takes it, with its peer, into a scratch folder of its own.
        const auto orvaneMail = std::filesystem::canonical("/proc/self/exe").parent_path();
        const std::string format = figure.substr(7);
        const auto row =
            benchkit::exportProfile(orvaneMail / "orvane-mail", files.mdb(), format, plan);
        std::printf("%s\t%s\t%s (mdb-export)\t%s\n", figure.c_str(), milliseconds(row.ours).c_str(),
                    milliseconds(row.peer).c_str(), ratioText(row.ours, row.peer).c_str());
        return 0;
    } else if (figure == "search") {  // the search rows of the table, the index in a scratch folder
        for (const auto& f : benchkit::searchProfile(files, set))
            std::printf("%s\t%s\t%s\t%s\t%s\n", f.name.c_str(), f.ours.c_str(), f.peer.c_str(),
                        f.ratio.c_str(), f.target.c_str());
        return 0;
    } else if (figure == "process") {
        // The whole-process figures with their peers: later processes (the row indexes kept by
        // the first), then each the first process after a change (nothing kept).
        const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
        const std::string tool =
            (std::filesystem::path(exe).parent_path() / "orvane-mail").string();
        const benchstore::Message first = benchkit::firstShownMessage(set);
        const benchkit::ScratchCache cache;
        for (const bool fresh : {false, true})
            for (const auto& [name, command, sql] :
                 benchkit::processCommands(tool, files.mdb(), set.facts().largestFolderNo,
                                           first.dataNo, benchkit::textTableName(first))) {
                const auto [ours, peer] = benchkit::commandPairSeconds(
                    command, {"sqlite3", files.sqlite(), sql}, benchkit::Plan{2, runs},
                    fresh ? std::function<void()>([&] { cache.clear(); }) : nullptr);
                std::printf("%s%s\t%s\t%s (sqlite3)\t%s\n", name.c_str(), fresh ? " first" : "",
                            milliseconds(ours).c_str(), milliseconds(peer).c_str(),
                            ratioText(ours, peer).c_str());
            }
        return 0;
    } else if (figure == "activation") {
        seconds = benchkit::activationSeconds(files.prefix(), set.facts().inboxNewestDataNo, plan);
    } else {
        std::fprintf(stderr, "bench_figures: no figure %s\n", figure.c_str());
        return 2;
    }
    std::printf("%s\t%s\n", figure.c_str(), milliseconds(seconds).c_str());
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_figures --stores DIR [--small N] [--main N] [--large N] "
                 "[--large-jet3 N] [--quick] [--main-only]\n"
                 "       bench_figures --profile FIGURE --store DIR --messages N [--mix short] "
                 "[--runs R] [--growth-store DIR --growth-messages N]\n"
                 "       bench_figures --rss-child PREFIX\n");
    return 2;
}

int rssChild(int argc, char** argv, const std::string& prefix) {
    QApplication application(argc, argv);
    benchkit::activateAndVisitFolders(prefix);
    std::printf("%lld\n", benchkit::peakResidentKb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    Options options;
    std::optional<std::string> rssPrefix;
    std::string profileFigure;
    std::string profileStore;
    int profileMessages = 0;
    int profileRuns = 20;
    GrowthStore growth;
    benchstore::Mix profileMix = benchstore::Mix::Standard;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--stores" && hasValue)
            options.stores = argv[++i];
        else if (arg == "--small" && hasValue)
            options.small = std::atoi(argv[++i]);
        else if (arg == "--main" && hasValue)
            options.main = std::atoi(argv[++i]);
        else if (arg == "--large" && hasValue)
            options.large = std::atoi(argv[++i]);
        else if (arg == "--large-jet3" && hasValue)
            options.largeJet3 = std::atoi(argv[++i]);
        else if (arg == "--mix" && hasValue && std::string_view(argv[i + 1]) == "short") {
            profileMix = benchstore::Mix::Short;
            ++i;
        } else if (arg == "--quick")
            options.quick = true;
        else if (arg == "--main-only")
            options.mainOnly = true;
        else if (arg == "--rss-child" && hasValue)
            rssPrefix = argv[++i];
        else if (arg == "--profile" && hasValue)
            profileFigure = argv[++i];
        else if (arg == "--store" && hasValue)
            profileStore = argv[++i];
        else if (arg == "--messages" && hasValue)
            profileMessages = std::atoi(argv[++i]);
        else if (arg == "--growth-store" && hasValue)
            growth.store = argv[++i];
        else if (arg == "--growth-messages" && hasValue)
            growth.messages = std::atoi(argv[++i]);
        else if (arg == "--runs" && hasValue)
            profileRuns = std::atoi(argv[++i]);
        else
            return usage();
    }
    try {
        int qtArgc = 1;
        if (rssPrefix)
            return rssChild(qtArgc, argv, *rssPrefix);
        if (!profileFigure.empty()) {
            if (profileStore.empty() || profileMessages < 1 || profileRuns < 1)
                return usage();
            const QApplication application(qtArgc, argv);
            return profile(profileFigure, profileStore, profileMessages, profileMix, profileRuns,
                           growth);
        }
        if (options.stores.empty() || options.small < 1 || options.main < 1 || options.large < 1 ||
            options.largeJet3 < 1)
            return usage();
        const QApplication application(qtArgc, argv);
        const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
        const Plans plans = options.quick ? Plans::quick() : Plans{};
        Report report(stdout);

        using benchstore::Mix;
        using jet::Format;
        measureStore(options, plans, {Format::Jet4, options.main, Mix::Standard, Role::Main}, exe,
                     report);
        const StoreFigures main3 = measureStore(
            options, plans, {Format::Jet3, options.main, Mix::Standard, Role::Main}, exe, report);
        if (options.mainOnly) {
            report.finish();
            return 0;
        }
        filterRows(plans, options.quick, report);
        mailRows(plans, options.stores, report);
        for (const auto& f : benchkit::windowFigures(options.stores, 30'000, options.quick))
            report.add({f.name, f.ours, f.peer, f.ratio, f.target, f.met});
        measureStore(options, plans, {Format::Jet4, options.small, Mix::Standard, Role::Growth},
                     exe, report);
        // The scale stores, each beside a store of the main size of the same format and mix.
        const StoreFigures main4Short = measureStore(
            options, plans, {Format::Jet4, options.main, Mix::Short, Role::Growth}, exe, report);
        const StoreFigures large4 = measureStore(
            options, plans, {Format::Jet4, options.large, Mix::Short, Role::Scale}, exe, report);
        const StoreFigures large3 = measureStore(
            options, plans, {Format::Jet3, options.largeJet3, Mix::Standard, Role::Scale}, exe,
            report);

        // Export to Maildir and mbox against mdb-export of every table it reads; its memory.
        const auto storeOf = [&](int n) { return options.stores + "/jet4-" + sizeLabel(n); };
        for (const auto& row : benchkit::exportFigures(
                 std::filesystem::path(exe).parent_path() / "orvane-mail",
                 storeOf(options.main) + "/CABDATA.MDB", "jet4-" + sizeLabel(options.main),
                 options.stores + "/" + large4.name + "/CABDATA.MDB", large4.name, plans.process))
            report.add(row.memory ? Row{row.name, benchfigures::megabytes(row.ours), "-", "-",
                                        "< 200 MB", row.ours < 200 * 1024}
                                  : Row{row.name, milliseconds(row.ours), milliseconds(row.peer),
                                        ratioText(row.ours, row.peer), "<= 1.50",
                                        row.ours <= 1.5 * row.peer});

        // Upload of the small store to a local Dovecot against its own doveadm import.
        const benchkit::ImapFigure imap =
            benchkit::imapFigure(std::filesystem::path(exe).parent_path() / "orvane-mail",
                                 storeOf(options.small) + "/CABDATA.MDB",
                                 options.quick ? plans.process : benchkit::Plan{1, 3});
        report.add({"imap_upload/jet4-" + sizeLabel(options.small), milliseconds(imap.upload),
                    milliseconds(imap.import) + " (doveadm import)",
                    ratioText(imap.upload, imap.import), "<= 3.00",
                    imap.upload <= 3 * imap.import});

        growthRows(report, main4Short, large4, plans, exe);
        growthRows(report, main3, large3, plans, exe);
        report.finish();
        return 0;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "bench_figures: %s\n", e.what());
        return 1;
    }
}
