// The export run; see exporter.h.
#include "export/exporter.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "export/atomic_file.h"
#include "export/build_ahead.h"
#include "export/folder_names.h"
#include "export/maildir.h"
#include "export/mbox.h"
#include "export/message_time.h"
#include "store/errors.h"

namespace exporting {

namespace fs = std::filesystem;

namespace {

// One folder's share of the export. Pointers to elements of `messages` are handed to BuildAhead,
// so the vector must not grow or shrink while its folder is being exported.
struct FolderPlan {
    FolderEntry folder;
    std::vector<MessageEntry> messages;
    FolderReport report;
};

// Empty in two cases: the row has no time, or unixTime() cannot turn it into one. Callers then set
// no modification time and no date.
std::optional<std::time_t> timeOf(const MessageEntry& m) {
    return m.dataTime ? unixTime(*m.dataTime) : std::nullopt;
}

// What a builder made of a message before it takes its place, and the message's size.
template <class T>
struct Written {
    T file;
    // Kept beside the file because a PendingFile cannot tell its size; it is added to the totals
    // only once the file has its final name.
    std::size_t bytes = 0;
};

// A missing folder gives false. One that exists but cannot be listed gives true, because
// is_empty() answers false on an error, so the export refuses it rather than taking it for empty.
bool existsNonEmpty(const std::string& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec) && !fs::is_empty(dir, ec);
}

// Whether the folder's output is there already (in part or whole).
bool outputExists(Format format, const std::string& path) {
    switch (format) {
        case Format::Mbox:
            return fs::exists(path);
        case Format::Maildir:
            return !maildirMessages(path).empty();
        case Format::Eml:
            return existsNonEmpty(path);
    }
    return false;
}

// The prefix ends before the pid, so leftovers of earlier processes match as well. It has to run
// before the AtomicFile for the same target is made, or it would delete that file's own temporary.
// A folder that cannot be opened yields no entries, and a failed removal is passed over.
void removeStaleMboxTemps(const std::string& target) {
    const std::string prefix = fs::path(AtomicFile::tempPrefix(target)).filename().string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path(), ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            fs::remove(entry.path(), ec);
    }
}

// State of a single export, used on the calling thread; the builders' lambdas touch none of its
// counters. It holds references to the options and the progress function, so both must outlive it,
// and run() moves the report out, so it serves once.
class Run {
  public:
    Run(StoreReader& reader, const ExportOptions& options, const ProgressFn& progress,
        const std::atomic<bool>* cancel)
        : reader_(reader), options_(options), progress_(progress), cancel_(cancel) {}

    ExportReport run(std::vector<FolderPlan>& plans) {
        for (FolderPlan& plan : plans)
            report_.total += static_cast<std::int64_t>(plan.messages.size());
        // Sent before any work, so the caller learns the total while done is still 0.
        progressNow("");
        try {
            if (options_.format == Format::Maildir)
                makeMaildir(options_.out, false);
            for (FolderPlan& plan : plans) {
                // Folders not reached after a cancel keep complete == false and zero counts, but
                // still appear in the report.
                if (stopped())
                    break;
                switch (options_.format) {
                    case Format::Mbox:
                        mbox(plan);
                        break;
                    case Format::Maildir:
                        maildir(plan);
                        break;
                    case Format::Eml:
                        eml(plan);
                        break;
                }
                FolderReport& r = plan.report;
                // With 10 messages, 7 written and 3 skipped make the folder complete; 6 written, 3
                // skipped and 1 failed do not. An empty folder is complete, as 0 + 0 == 0.
                r.complete = r.written + r.skipped == r.messages && !stopped();
            }
        } catch (const OutputError& e) {
            // An output error ends the whole run, not just the folder: the ones after it would
            // write to the same place. The folder in hand never reaches the line that sets
            // complete, so it stays false.
            report_.failure = e.what();
        }
        // Done after the catch so that a cancelled or failed run still reports every folder, with
        // the counts it had reached.
        for (FolderPlan& plan : plans)
            report_.folders.push_back(plan.report);
        return std::move(report_);
    }

  private:
    // Latches: once the flag has been seen set, the run stays cancelled even if the caller clears
    // it again. Without a flag it never stops.
    bool stopped() {
        if (cancel_ && cancel_->load())
            report_.cancelled = true;
        return report_.cancelled;
    }

    void progressNow(const std::string& folder) {
        if (progress_)
            progress_({done_, report_.total, bytes_, folder});
    }

    // Called for failed messages as well as written ones, so done reaches total in a run that is
    // neither cancelled nor stopped by an output error.
    void advance(const std::string& folder) {
        ++done_;
        progressNow(folder);
    }

    // The messages the loop over `wanted` will ask for, made ready ahead of it by `make`.
    template <class T>
    BuildAhead<T> buildAhead(std::vector<const MessageEntry*> wanted,
                             typename BuildAhead<T>::Build make) {
        const unsigned builders = options_.builders ? options_.builders : defaultBuilders();
        // Must stay a direct return of a temporary: BuildAhead can be neither copied nor moved,
        // and its threads hold its address, so it has to be constructed in the caller's variable.
        return BuildAhead<T>(reader_, std::move(wanted), builders, std::move(make));
    }

    // The next message of `ahead` (which is m), or nullopt after noting why it cannot be had.
    template <class T>
    std::optional<T> build(FolderPlan& plan, const MessageEntry& m, BuildAhead<T>& ahead) {
        // Takes one result from the queue whatever m is; m only labels the error. Callers must
        // therefore call this exactly once per wanted message and in the same order, or results
        // land under the wrong message. An OutputError from next() passes through to run().
        BuiltMessage<T> built = ahead.next();
        if (built.message)
            return std::move(built.message);
        report_.errors.push_back({m.dataNo, plan.folder.name, std::move(built.error)});
        ++plan.report.failed;
        return std::nullopt;
    }

    // Used where each message is a file of its own; mbox() counts its messages only at the commit.
    void written(FolderPlan& plan, std::size_t bytes) {
        ++plan.report.written;
        ++report_.written;
        bytes_ += bytes;
    }

    // Skipping 500 messages at once moves done by 500 but reports progress a single time. Bytes
    // stay as they are, since nothing was written.
    void skipped(FolderPlan& plan, std::int64_t n) {
        plan.report.skipped += n;
        report_.skipped += n;
        for (std::int64_t i = 0; i < n; ++i)
            ++done_;
        progressNow(plan.folder.name);
    }

    void mbox(FolderPlan& plan) {
        const std::string& target = plan.report.path;
        removeStaleMboxTemps(target);
        // With resume an existing mbox is taken as a whole: its content is not compared with the
        // store, and all the folder's messages count as skipped.
        if (options_.resume && fs::exists(target)) {
            skipped(plan, static_cast<std::int64_t>(plan.messages.size()));
            return;
        }
        AtomicFile file(target);
        // Held back from the report until the commit. If 300 of 1000 entries are in the temporary
        // file when a cancel comes, written stays 0, because no mbox appears.
        std::int64_t inFile = 0;
        std::vector<const MessageEntry*> wanted;
        for (const MessageEntry& m : plan.messages)
            wanted.push_back(&m);
        // The entry (From line, Status, quoting) is made by the builders too.
        auto ahead = buildAhead<std::string>(
            std::move(wanted), [](std::optional<std::string> text, const MessageEntry& m) {
                // Runs on a builder thread, or on the calling thread, possibly for several
                // messages at once. It captures nothing and uses only its arguments, so no locking
                // is needed.
                const mail::OutgoingMessage message = buildFromText(std::move(text), m);
                return mboxEntry(message.bytes, message.envelopeSender, timeOf(m), m.isRead);
            });
        for (const MessageEntry& m : plan.messages) {
            if (stopped())
                return;  // the temporary file goes; the folder counts as not written
            if (auto entry = build(plan, m, ahead)) {
                file.write(*entry);
                ++inFile;
                bytes_ += entry->size();
            }
            advance(plan.folder.name);
        }
        // Messages that failed are left out and do not hold back the file. No time is passed, as
        // an mbox has no single message time. Without force, an mbox that has appeared since the
        // check in exportStore() raises OutputError instead of being replaced.
        file.commit(std::nullopt, options_.force);
        plan.report.written += inFile;
        report_.written += inFile;
    }

    void maildir(FolderPlan& plan) {
        const std::string& path = plan.report.path;
        makeMaildir(path, true);
        removeStaleTemps(path);
        auto present = maildirMessages(path);
        // Asked once when filling `wanted` and again in the loop below. Both answers must agree,
        // or build() falls out of step, so `present` must not be changed in between.
        const auto skips = [&](const MessageEntry& m) {
            return options_.resume && present.count(m.dataNo) != 0;
        };
        std::vector<const MessageEntry*> wanted;
        for (const MessageEntry& m : plan.messages)
            if (!skips(m))
                wanted.push_back(&m);
        // The builders write each message into tmp/; here, in the messages' order, it is put
        // into cur/ or new/ (a message not reached before a cancel leaves nothing).
        const MaildirFolders box(path);
        // Declared after `box` so that it is destroyed first: its destructor waits for builders
        // that still use `box` by reference.
        auto ahead = buildAhead<Written<MaildirMessage>>(
            std::move(wanted), [&box](std::optional<std::string> text, const MessageEntry& m) {
                const mail::OutgoingMessage message = buildFromText(std::move(text), m);
                return Written<MaildirMessage>{
                    writeToMaildir(box, m.dataNo, timeOf(m), message.bytes, m.isRead),
                    message.bytes.size()};
            });
        for (const MessageEntry& m : plan.messages) {
            if (stopped())
                return;
            const auto there = present.find(m.dataNo);
            if (skips(m)) {
                skipped(plan, 1);
                continue;
            }
            if (auto message = build(plan, m, ahead)) {
                // The new copy is delivered before older ones are removed, so a failure here
                // leaves the old copy in place.
                const std::string target = deliver(box, message->file, options_.force);
                // Replaced: an older copy under another name (other flags or time) goes.
                if (there != present.end()) {
                    for (const std::string& old : there->second) {
                        std::error_code ec;
                        // When the name is unchanged, the old path is the file just delivered and
                        // must be kept. A removal that fails is ignored.
                        if (old != target)
                            fs::remove(old, ec);
                    }
                }
                written(plan, message->bytes);
            }
            advance(plan.folder.name);
        }
    }

    void eml(FolderPlan& plan) {
        const std::string& dir = plan.report.path;
        makeFolders(dir);
        // The name depends on DataNo alone, so message 42 is 42.eml in every run; that is how
        // resume recognises it.
        const auto nameOf = [](const MessageEntry& m) { return std::to_string(m.dataNo) + ".eml"; };
        // Runs parallel to plan.messages, one entry each. The answer is kept rather than asked of
        // the disk again, since a different answer in the loop would shift the results of build()
        // against the messages.
        std::vector<char> skip;
        std::vector<const MessageEntry*> wanted;
        for (const MessageEntry& m : plan.messages) {
            skip.push_back(options_.resume && fs::exists(dir + "/" + nameOf(m)));
            if (!skip.back())
                wanted.push_back(&m);
        }
        // Written by the builders under no name (or a temporary one beside the final name),
        // named here in the messages' order.
        const Folder folder(dir);
        const std::string pid = std::to_string(::getpid());
        auto ahead = buildAhead<Written<PendingFile>>(
            std::move(wanted), [&](std::optional<std::string> text, const MessageEntry& m) {
                const mail::OutgoingMessage message = buildFromText(std::move(text), m);
                const std::string target = dir + "/" + nameOf(m);
                // Only the last path component is wanted, because the file is made inside the open
                // `folder`. The full `target` serves for error messages.
                std::string temp = fs::path(AtomicFile::tempPrefix(target)).filename().string();
                // tempPrefix() leaves the pid out, so it is appended here to keep processes apart.
                temp += pid;
                return Written<PendingFile>{
                    PendingFile(folder, std::move(temp), message.bytes, timeOf(m), target),
                    message.bytes.size()};
            });
        for (std::size_t i = 0; i < plan.messages.size(); ++i) {
            const MessageEntry& m = plan.messages[i];
            if (stopped())
                return;
            if (skip[i]) {
                skipped(plan, 1);
                continue;
            }
            if (auto message = build(plan, m, ahead)) {
                // Counted only after place() returns; if it throws, the message stays uncounted
                // and the run ends.
                message->file.place(folder, nameOf(m), options_.force);
                written(plan, message->bytes);
            }
            advance(plan.folder.name);
        }
    }

    StoreReader& reader_;
    const ExportOptions& options_;
    const ProgressFn& progress_;
    const std::atomic<bool>* cancel_;
    ExportReport report_;
    std::int64_t done_ = 0;
    // For mbox the size of whole entries, From line and quoting included; for the other formats
    // the message bytes alone.
    std::uint64_t bytes_ = 0;
};

}  // namespace

// The match is exact and case-sensitive: "Mbox" gives nullopt.
std::optional<Format> formatFromName(std::string_view name) {
    if (name == "mbox")
        return Format::Mbox;
    if (name == "maildir")
        return Format::Maildir;
    if (name == "eml")
        return Format::Eml;
    return std::nullopt;
}

mail::MessageFacts messageFacts(const MessageEntry& message) {
    mail::MessageFacts facts;
    facts.subject = message.subject;
    facts.userId = message.userId;
    facts.userName = message.userName;
    if (const auto t = timeOf(message))
        facts.date = rfc5322Date(*t);
    return facts;
}

mail::OutgoingMessage buildFromText(std::optional<std::string> text, const MessageEntry& message) {
    // The view points into `text`, which is taken by value and so lives until the call returns. An
    // empty text is still passed as a text, distinct from none.
    return mail::buildOutgoingMessage(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                      messageFacts(message));
}

mail::OutgoingMessage exportMessage(StoreReader& reader, const MessageEntry& message) {
    return buildFromText(reader.text(message), message);
}

ExportReport exportStore(StoreReader& reader, const ExportOptions& options,
                         const ProgressFn& progress, const std::atomic<bool>* cancel) {
    if (options.out.empty())
        throw ExportError("no output folder given");
    if (options.force && options.resume)
        throw ExportError("--force and --resume rule each other out");

    std::vector<FolderEntry> folders;
    // The whole store is exported only when neither names nor numbers are given. Otherwise an
    // unknown one throws here, before anything is created.
    if (options.folders.empty() && options.folderNumbers.empty()) {
        folders = reader.folders();
    } else {
        for (const std::string& name : options.folders) {
            auto f = reader.findFolder(name);
            if (!f)
                throw ExportError("no folder named '" + name + "' in the store");
            folders.push_back(*f);
        }
        const std::vector<FolderEntry> all = reader.folders();
        for (std::int64_t no : options.folderNumbers) {
            const auto f = std::find_if(all.begin(), all.end(),
                                        [no](const FolderEntry& e) { return e.folderNo == no; });
            if (f == all.end())
                throw ExportError("no folder number " + std::to_string(no) + " in the store");
            folders.push_back(*f);
        }
    }

    FolderNamer namer(options.format == Format::Maildir ? NameUse::Maildir : NameUse::File);
    std::vector<FolderPlan> plans;
    for (const FolderEntry& f : folders) {
        FolderPlan plan;
        plan.folder = f;
        plan.report.storeName = f.name;
        plan.report.outputName = namer.name(f.name);
        switch (options.format) {
            case Format::Mbox:
                plan.report.path = options.out + "/" + plan.report.outputName + ".mbox";
                break;
            case Format::Maildir:
                plan.report.path = maildirFolderPath(options.out, plan.report.outputName);
                break;
            case Format::Eml:
                plan.report.path = options.out + "/" + plan.report.outputName;
                break;
        }
        // The lists of all folders are read before the first one is exported, so the total is
        // known from the start.
        plan.messages = reader.messages(f.folderNo);
        plan.report.messages = static_cast<std::int64_t>(plan.messages.size());
        plans.push_back(std::move(plan));
    }

    // Every folder is checked before any is written, so one clash among many leaves the output
    // folder untouched. With force or resume, existing output is expected and dealt with per
    // folder.
    if (!options.force && !options.resume) {
        for (const FolderPlan& plan : plans) {
            if (outputExists(options.format, plan.report.path))
                throw ExportError(plan.report.path +
                                  " exists already: give --force to replace it or --resume to "
                                  "add what is missing");
        }
    }
    makeFolders(options.out);
    return Run(reader, options, progress, cancel).run(plans);
}

void saveMessageAs(StoreReader& reader, const MessageEntry& message, const std::string& path,
                   bool replace) {
    // Built before the file is opened, so a message that cannot be read creates no temporary file.
    const mail::OutgoingMessage built = exportMessage(reader, message);
    AtomicFile file(path);
    file.write(built.bytes);
    file.commit(timeOf(message), replace);
}

}  // namespace exporting
