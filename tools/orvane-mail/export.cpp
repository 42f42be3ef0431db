// orvane-mail export: folders to mbox files, a Maildir++ tree or .eml files.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "export/exporter.h"
#include "export_imap.h"
#include "store/database.h"

namespace cli {

namespace {

// The macro at the end is joined by literal concatenation, so it has to expand to a string
// literal.
const char* const kExportUsage =
    "usage: orvane-mail export --format mbox|maildir|eml --out PATH [--folder NAME]...\n"
    "                          [--force | --resume] [--quiet] [--file PATH | --dsn NAME | "
    "--prefix DIR]\n"
    "Writes the folders (every folder of the cabinet when no --folder is given) as\n"
    "  mbox     PATH/FOLDER.mbox, mboxrd, Status: RO for read and O for unread messages\n"
    "  maildir  a Maildir++ tree at PATH, one .FOLDER per folder (IMAP modified UTF-7),\n"
    "           read messages in cur/ with the S flag, unread ones in new/\n"
    "  eml      PATH/FOLDER/DATANO.eml\n"
    "Every file appears complete or not at all. An output that exists already is left alone\n"
    "unless --force (replace it) or --resume (add only what is missing) is given.\n"
    "  --folder NAME  a folder to export, by name or number; may be repeated\n"
    "  --quiet        no progress line and no summary; errors are still "
    "reported\n" ORVANE_EXPORT_IMAP_USAGE;

// Set by the signal handler and handed by address to the export routines. Nothing in this code
// sets it back to false, so one signal counts for the rest of the process.
std::atomic<bool> interrupted{false};

// Does no more than set the flag, since a signal handler may not use streams, locks or allocation.
void onSignal(int) {
    interrupted.store(true);
}

// A progress line on standard error, at most ten times a second, when it is a terminal.
class ProgressLine {
  public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}
    // Ends the line when an exception leaves runExport() as well, so the error printed by
    // runCommand() starts on a line of its own.
    ~ProgressLine() { finish(); }

    void operator()(const exporting::Progress& p) {
        if (!enabled_)
            return;
        const auto now = Clock::now();
        // The first update is drawn because shown_ is still false, and the last because done
        // equals total; without that exception the line could stop short of the final count.
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && p.done != p.total)
            return;
        last_ = now;
        shown_ = true;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        // Averaged since construction, in units of 1,000,000 bytes; the test avoids a division by
        // zero when no time has passed.
        const double rate = seconds > 0 ? static_cast<double>(p.bytes) / 1e6 / seconds : 0;
        std::string left = p.done == p.total ? "0:00" : "-";
        // Assumes the remaining messages take as long on average as those done: 100 of 640 after
        // 50 s gives 0.5 s * 540 = 270 s, shown as 4:30. In the first half second, or with nothing
        // done, the dash stays because the estimate would mean little.
        if (p.done > 0 && p.done < p.total && seconds > 0.5) {
            const auto remaining = static_cast<long long>(seconds / static_cast<double>(p.done) *
                                                          static_cast<double>(p.total - p.done));
            char buf[32];
            std::snprintf(buf, sizeof buf, "%lld:%02lld", remaining / 60, remaining % 60);
            left = buf;
        }
        char line[160];
        // The carriage return goes back to the start of the line and \033[K erases to its end, so
        // a shorter line leaves no remains of a longer one.
        std::snprintf(line, sizeof line, "\r%lld of %lld messages  %.1f MB/s  %s left\033[K",
                      static_cast<long long>(p.done), static_cast<long long>(p.total), rate,
                      left.c_str());
        std::cerr << line << std::flush;
    }

    void finish() {
        // Clearing shown_ makes a second call do nothing, so the explicit call and the destructor
        // together print one line break.
        if (shown_)
            std::cerr << "\n";
        shown_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_;
};

void printSummary(const exporting::ExportReport& report) {
    for (const auto& f : report.folders) {
        std::string line = f.storeName;
        if (f.outputName != f.storeName)
            line += " (written as " + f.outputName + ")";
        line += "\t" + f.path + "\t" + std::to_string(f.written) + " written";
        if (f.skipped)
            line += ", " + std::to_string(f.skipped) + " there already";
        if (f.failed)
            line += ", " + std::to_string(f.failed) + " unreadable";
        if (!f.complete)
            line += ", " + std::to_string(f.messages - f.written - f.skipped) + " not written";
        std::cout << line << "\n";
    }
}

int runExport(ArgReader& args) {
    StoreOptions where;
    exporting::ExportOptions options;
    std::optional<exporting::Format> format;
    bool quiet = false;
    ImapCommandOptions imap;
    while (!args.done()) {
        // Both take() calls consume what they recognise, so the loop goes on with the next
        // argument; anything unknown to them falls through to the export's own options.
        if (where.take(args) || imap.take(args))
            continue;
        if (auto v = args.value("--format")) {
            format = exporting::formatFromName(*v);
            if (!format)
                throw UsageError{"--format is mbox, maildir or eml, not '" + *v + "'"};
        } else if (auto o = args.value("--out")) {
            options.out = *o;
        } else if (auto f = args.value("--folder")) {
            options.folders.push_back(*f);
        } else if (args.flag("--force")) {
            options.force = true;
        } else if (args.flag("--resume")) {
            options.resume = true;
        } else if (args.flag("--quiet")) {
            quiet = true;
        } else {
            // positional() itself throws "unknown option" for an argument that starts with a dash,
            // so this message is left for plain words.
            throw UsageError{"unexpected argument '" + args.positional() + "'"};
        }
    }
    where.check();
    // These checks wait until all arguments are read, so the order of options does not matter, and
    // they come before the store is opened, so a mistake on the command line costs no work.
    if (imap.requested() && (format || !options.out.empty()))
        throw UsageError{"--imap uploads to a server: give it without --format and --out"};
    if (!format && !imap.requested())
        throw UsageError{"no --format given"};
    if (options.out.empty() && !imap.requested())
        throw UsageError{"no --out given"};
    if (options.force && options.resume)
        throw UsageError{"give --force or --resume, not both"};
    // An IMAP upload has no format, and options.format then keeps its default.
    if (format)
        options.format = *format;

    store::Database db;
    openStore(db, where);
    exporting::StoreReader reader(db);

    // Ctrl+C or a termination request stops between two messages; what is written stays whole.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    // The test is on standard error because the line is drawn there: redirecting standard output
    // does not turn it off.
    ProgressLine progress(!quiet && ::isatty(STDERR_FILENO));
    // The upload shares the reader, progress line and interrupt flag, but its result is returned
    // directly, without the reporting below.
    if (imap.requested())
        return runExportImap(
            imap, reader, options, quiet, [&](const exporting::Progress& p) { progress(p); },
            [&] { progress.finish(); }, &interrupted);
    const exporting::ExportReport report = exporting::exportStore(
        reader, options, [&](const exporting::Progress& p) { progress(p); }, &interrupted);
    // Has to precede the messages below, which would otherwise continue on the progress line.
    progress.finish();

    // Printed even with --quiet, which suppresses the summary and the progress line but not
    // errors.
    for (const auto& e : report.errors)
        std::cerr << "orvane-mail export: message " << e.dataNo << " of folder " << e.folder
                  << " cannot be read: " << e.message << "\n";
    if (!quiet)
        printSummary(report);
    // A complete export can still end in kError if the summary could not be written to standard
    // output.
    if (report.complete())
        return outputStatus();
    // With 100 in total, 60 written and 30 there already, 10 are missing; unreadable messages are
    // part of that number.
    const std::int64_t missing = report.total - report.written - report.skipped;
    // One cause is named, in this order: interruption, then a general failure, then the number of
    // unreadable messages.
    std::string why = report.cancelled ? "interrupted"
                      : !report.failure.empty()
                          ? report.failure
                          : std::to_string(report.errors.size()) + " messages unreadable";
    std::cerr << "orvane-mail export: " << why << "; " << report.written << " written, "
              << report.skipped << " there already, " << missing
              << " not written (run again with --resume to add them)\n";
    // Called to flush the summary; its result does not matter, as the status is kError either way.
    outputStatus();
    return kError;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; the extern declaration in
// commands.h makes this one visible to other translation units.
const Command kExportCommand{"export", kExportUsage, runExport};

}  // namespace cli
