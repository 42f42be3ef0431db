// The upload; see imap_upload.h.
#include "export/imap/imap_upload.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "export/folder_names.h"
#include "export/message_time.h"
#include "store/ascii.h"

namespace imapexport {

using exporting::ExportError;
using exporting::ExportReport;
using exporting::FolderEntry;
using exporting::MessageEntry;

namespace {

// Uploads the folders of a store into IMAP mailboxes. uploadStore picks the folders and has
// Upload::plan open the connection, work out the mailbox names and raise its objections before
// anything is written; run then takes one folder after another. Inside a folder, nextBatch builds
// messages and leaves out those whose presenceKey the mailbox already holds, and flush appends the
// batch and counts the outcome. When the connection drops, folder reconnects, reads the mailbox's
// keys again and repeats the batch that was not counted.
std::string squeezed(std::string_view v) {
    std::string out;
    bool space = false;
    for (char c : v) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Blanks are only remembered here and written before the next other character, so
            // leading and trailing ones vanish: "  a \r\n b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Reads one IMAP string (quoted, literal or atom) at `pos`; moves pos past it.
std::string readString(const std::string& line, std::size_t& pos) {
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    std::string out;
    if (pos < line.size() && line[pos] == '"') {
        for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
            // A backslash makes the next character count as it is, so an escaped quote does not
            // end the string.
            if (line[pos] == '\\' && pos + 1 < line.size())
                ++pos;
            out += line[pos];
        }
        ++pos;
    } else if (pos < line.size() && line[pos] == '{') {
        const std::size_t close = line.find('}', pos);
        const std::size_t size = std::stoul(line.substr(pos + 1, close - pos - 1));
        // The 3 skips "}", CR and LF, which readLine leaves in place: in "{5}\r\nhello)" the text
        // starts three characters after the brace and is 5 long, and pos ends on ")".
        out = line.substr(close + 3, size);
        pos = close + 3 + size;
    } else if (pos < line.size() && line[pos] == '(') {
        // A list comes back whole with its parentheses and ends at the first ")". That is enough
        // for the flags of a LIST line, which do not nest.
        const std::size_t close = line.find(')', pos);
        out = line.substr(pos, close - pos + 1);
        pos = close + 1;
    } else {
        const std::size_t end = line.find(' ', pos);
        out = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? line.size() : end;
    }
    return out;
}

struct ListEntry {
    std::string delimiter;
    std::string name;  // as on the wire (modified UTF-7)
};

// "LIST (\flags) "/" name"
std::optional<ListEntry> parseList(const std::string& line) {
    // readResponse has already removed the "* ", so the line starts with the word itself, and
    // position 5 is just behind "LIST ".
    if (!store::ascii::startsWithIgnoringCase(line, "LIST "))
        return std::nullopt;
    std::size_t pos = 5;
    readString(line, pos);  // the flags
    ListEntry e;
    e.delimiter = readString(line, pos);
    // NIL means that the server has no hierarchy; an empty delimiter makes plan keep its default.
    if (e.delimiter == "NIL")
        e.delimiter.clear();
    e.name = readString(line, pos);
    return e;
}

struct FolderPlan {
    FolderEntry folder;
    std::string mailbox;  // on the wire
    std::vector<MessageEntry> messages;
    exporting::FolderReport report;
    // The mailbox was listed by the server or has been created; folder clears it once when a
    // listed mailbox cannot be opened.
    bool exists = false;
};

// One APPEND carries at most so many messages or bytes (when the server takes several).
constexpr std::size_t kBatchMessages = 50;
// This is 4,194,304 bytes. The sum is tested after a message is added, so the last one may take a
// batch beyond it, and a larger message still goes out alone.
constexpr std::size_t kBatchBytes = 4 << 20;

// plan must run before run, because it opens the connection. The options and the progress function
// are held by reference and have to outlive the object.
class Upload {
  public:
    Upload(exporting::StoreReader& reader, const UploadOptions& options,
           const exporting::ProgressFn& progress, const std::atomic<bool>* cancel)
        : reader_(reader), options_(options), progress_(progress), cancel_(cancel) {}

    // Sends only LIST and STATUS, so an exception from here leaves the server's mailboxes as they
    // were. A dropped connection is not retried at this stage.
    std::vector<FolderPlan> plan(const std::vector<FolderEntry>& folders) {
        connection_ = std::make_unique<ImapConnection>(options_.server);
        // The hierarchy delimiter: the prefix's levels are joined with it, and a folder name
        // must not hold it.
        std::string delimiter = "/";
        // LIST with two empty names asks for the delimiter alone, without listing mailboxes.
        const Response root = connection_->command("LIST \"\" \"\"");
        for (const std::string& line : root.untagged) {
            if (auto e = parseList(line); e && !e->delimiter.empty())
                delimiter = e->delimiter;
        }
        std::string prefix;
        std::string prefixShown;
        std::size_t start = 0;
        const std::string& p = options_.prefixFolder;
        while (start < p.size()) {
            std::size_t end = p.find('/', start);
            if (end == std::string::npos)
                end = p.size();
            // Empty levels are skipped: with the delimiter ".", the prefix "Backup//2024/" becomes
            // "Backup.2024.". The trailing delimiter lets a folder name be added directly.
            if (end > start) {
                prefix += exporting::imapModifiedUtf7(p.substr(start, end - start)) + delimiter;
                prefixShown += p.substr(start, end - start) + delimiter;
            }
            start = end + 1;
        }
        std::map<std::string, bool> existing;
        const Response all = connection_->command("LIST \"\" \"*\"");
        if (!all.ok)
            throw ExportError("the server refused to list its mailboxes: " + all.status);
        for (const std::string& line : all.untagged) {
            if (auto e = parseList(line))
                existing[e->name] = true;
        }

        exporting::FolderNamer namer(exporting::NameUse::File);
        std::vector<FolderPlan> plans;
        for (const FolderEntry& f : folders) {
            FolderPlan plan;
            plan.folder = f;
            // The delimiter inside a name would make it two levels.
            const std::string safe = namer.name(f.name);
            std::string name;
            for (std::size_t at = 0; at < safe.size();) {
                // With the delimiter ".", "v1.2" becomes "v1_2". The delimiter is never empty
                // here, because only a non-empty one replaces the default; otherwise at would not
                // move on.
                if (safe.compare(at, delimiter.size(), delimiter) == 0) {
                    name += '_';
                    at += delimiter.size();
                } else {
                    name += safe[at++];
                }
            }
            // The same form as the names in existing, which are kept as the server sent them, so
            // the two can be compared directly.
            plan.mailbox = prefix + exporting::imapModifiedUtf7(name);
            plan.report.storeName = f.name;
            plan.report.outputName = name;
            plan.report.path = prefixShown + name;
            plan.exists = existing.count(plan.mailbox) > 0 ||
                          (plan.mailbox == "INBOX" && existing.count("INBOX"));
            plan.messages = reader_.messages(f.folderNo);
            plan.report.messages = static_cast<std::int64_t>(plan.messages.size());
            if (plan.exists && !options_.force && !options_.resume) {
                const Response status =
                    connection_->command("STATUS " + quoted(plan.mailbox) + " (MESSAGES)");
                const std::string text = status.untagged.empty() ? "" : status.untagged.front();
                const std::size_t at = text.find("MESSAGES ");
                // The 9 is the length of "MESSAGES " with its space: "(MESSAGES 12)" gives 12. An
                // existing mailbox with no messages is used without asking for an option.
                const long count = at == std::string::npos ? 0 : std::stol(text.substr(at + 9));
                if (count > 0)
                    throw ExportError("the mailbox " + plan.report.path + " holds " +
                                      std::to_string(count) +
                                      " messages already: give --resume to add what is "
                                      "missing or --force to upload everything");
            }
            plans.push_back(std::move(plan));
        }
        return plans;
    }

    ExportReport run(std::vector<FolderPlan>& plans) {
        for (FolderPlan& plan : plans)
            report_.total += plan.report.messages;
        progressNow("");
        for (FolderPlan& plan : plans) {
            // After a failed session connection_ may be null, so no further folder may be started.
            if (stopped() || !report_.failure.empty())
                break;
            folder(plan);
            exporting::FolderReport& r = plan.report;
            // Failed messages keep a folder from being complete: with 10 messages, 7 written, 2
            // skipped and 1 failed, 9 is not 10.
            r.complete = r.written + r.skipped == r.messages && !stopped();
        }
        connection_.reset();
        // Folders that were not reached are reported too, with nothing written.
        for (FolderPlan& plan : plans)
            report_.folders.push_back(plan.report);
        // The report is moved out, so run can be called only once on an object.
        return std::move(report_);
    }

  private:
    bool stopped() {
        // A cancel sticks: once seen, it stays in the report even if the flag is cleared later.
        if (cancel_ && cancel_->load())
            report_.cancelled = true;
        return report_.cancelled;
    }

    void progressNow(const std::string& folder) {
        if (progress_)
            progress_({done_, report_.total, bytes_, folder});
    }

    // A new connection after a drop, with a growing pause; false when none came.
    bool reconnect(const ImapError& why) {
        std::string last = why.what();
        // The old session goes first, so two are not open at the same time.
        connection_.reset();
        auto pause = options_.backoff;
        for (int attempt = 0; attempt < options_.retries; ++attempt) {
            // The pause is slept in steps of 50 ms so that a cancel is noticed soon; one of 120 ms
            // takes three steps. It doubles with each attempt: 1, 2, then 4 seconds from a backoff
            // of one second.
            for (auto waited = std::chrono::milliseconds(0); waited < pause;
                 waited += std::chrono::milliseconds(50)) {
                if (stopped())
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            pause *= 2;
            try {
                connection_ = std::make_unique<ImapConnection>(options_.server);
                return true;
            } catch (const ImapError& e) {
                last = e.what();
                // A refused login or certificate will not get better by waiting, so the remaining
                // attempts are given up.
                if (!e.dropped())
                    break;
            }
        }
        report_.failure =
            last + " (after " + std::to_string(options_.retries) + " new attempts to connect)";
        return false;
    }

    // The presence keys of the messages in the mailbox, each with its count; nullopt (and why)
    // when the mailbox cannot be opened.
    std::optional<std::map<std::string, int>> present(const FolderPlan& plan, std::string& why) {
        std::map<std::string, int> keys;
        // EXAMINE opens the mailbox read-only, so looking at it changes nothing there.
        const Response selected = connection_->command("EXAMINE " + quoted(plan.mailbox));
        if (!selected.ok) {
            why = "the server cannot open the mailbox: " + selected.status;
            return std::nullopt;
        }
        bool any = false;
        for (const std::string& line : selected.untagged) {
            const std::size_t sp = line.find(' ');
            // The count stands before the word, as in "12 EXISTS". Without messages the FETCH is
            // left out, since 1:* has nothing to refer to.
            if (sp != std::string::npos && line.compare(sp + 1, 6, "EXISTS") == 0)
                any = std::stol(line.substr(0, sp)) > 0;
        }
        if (any) {
            // BODY.PEEK does not set \Seen, which a plain BODY fetch would do.
            const Response fetched = connection_->command(
                "FETCH 1:* (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID DATE FROM SUBJECT)])");
            for (const std::string& line : fetched.untagged) {
                const std::size_t open = line.find('{');
                if (line.find(" FETCH ") == std::string::npos || open == std::string::npos)
                    continue;
                std::size_t pos = open;
                // Counts instead of a plain set, because a mailbox may hold several messages with
                // the same key.
                ++keys[presenceKey(readString(line, pos))];
            }
        }
        connection_->command("CLOSE");
        return keys;
    }

    void folderError(FolderPlan& plan, const std::string& why) {
        // The 0 stands in the place of a message's dataNo, as the error concerns the folder.
        report_.errors.push_back({0, plan.folder.name, why});
        const std::int64_t left = plan.report.messages - plan.report.written - plan.report.skipped;
        plan.report.failed += left;
        done_ += left;
        progressNow(plan.folder.name);
    }

    void folder(FolderPlan& plan) {
        std::map<std::string, int> keys;
        // Without resume, or for a mailbox still to be created, there is nothing to compare at
        // first; a drop turns the check on later.
        bool check = options_.resume && plan.exists;
        bool madeHere = false;
        std::size_t i = 0;
        for (;;) {
            try {
                if (!plan.exists) {
                    const Response created = connection_->command("CREATE " + quoted(plan.mailbox));
                    // A mailbox that is there after all is as good as a new one; a CREATE whose
                    // answer was lost in a drop can end this way.
                    if (!created.ok &&
                        created.status.find("[ALREADYEXISTS]") == std::string::npos) {
                        folderError(plan, "the server cannot create the mailbox " +
                                              plan.report.path + ": " + created.status);
                        return;
                    }
                    plan.exists = true;
                    madeHere = true;
                }
                if (check) {
                    std::string why;
                    auto found = present(plan, why);
                    if (!found && !madeHere) {
                        // Listed, yet no mailbox (a server killed in the middle of CREATE
                        // leaves such a folder): create it, once, and look again.
                        plan.exists = false;
                        continue;
                    }
                    // The mailbox was created in this call and still does not open. Trying again
                    // could go on forever, so the folder is given up.
                    if (!found)
                        throw ExportError(why);
                    keys = std::move(*found);
                    check = false;
                }
                while (i < plan.messages.size()) {
                    if (stopped())
                        return;
                    std::vector<Pending> batch = nextBatch(plan, i, keys);
                    flush(plan, batch);
                    // A batch covers consecutive messages, including skipped and unbuildable ones,
                    // and holds at least one. i moves only after flush returns, so a drop leaves
                    // it at the start of the same batch.
                    i = batch.back().index + 1;
                }
                return;
            } catch (const ExportError& e) {
                folderError(plan, e.what());
                return;
            } catch (const ImapError& e) {
                if (!e.dropped() || !reconnect(e)) {
                    // reconnect has set its own text when its attempts ran out. This fills in the
                    // cases without one: an error that allows no retry, or a cancel during the
                    // pause.
                    if (report_.failure.empty())
                        report_.failure = e.what();
                    return;
                }
                // The message under way may have arrived before the drop: look again.
                check = true;
            }
        }
    }

    // A message on its way: built (or why not), there already, or to be uploaded.
    struct Pending {
        std::size_t index = 0;
        std::optional<mail::OutgoingMessage> built;
        std::string error;
        // Owned here because the Appended made in flush only views it.
        std::string date;
        bool there = false;
        std::optional<Response> result;
    };

    // The messages from `from` on, until a batch for one APPEND is full. Nothing is counted
    // yet: a dropped connection sends the batch again.
    std::vector<Pending> nextBatch(const FolderPlan& plan, std::size_t from,
                                   std::map<std::string, int>& keys) {
        // Asked for each batch, as a new connection may come with other capabilities.
        const std::size_t most = connection_->multiAppend() ? kBatchMessages : 1;
        std::vector<Pending> batch;
        std::size_t uploads = 0;
        std::size_t bytes = 0;
        for (std::size_t i = from; i < plan.messages.size(); ++i) {
            const MessageEntry& m = plan.messages[i];
            Pending p;
            p.index = i;
            try {
                p.built = exporting::exportMessage(reader_, m);
            } catch (const std::exception& e) {
                // A message that cannot be built costs only itself: the error travels with the
                // batch and is reported in flush.
                p.error = e.what();
            }
            if (p.built && !keys.empty()) {
                const auto there = keys.find(presenceKey(p.built->bytes));
                if (there != keys.end() && there->second > 0) {
                    // Each message found uses up one copy: with two equal messages in the store
                    // and one in the mailbox, the first is skipped and the second uploaded. After
                    // a drop the counts are read afresh.
                    --there->second;
                    p.there = true;
                }
            }
            if (p.built && !p.there) {
                const auto t = m.dataTime ? exporting::unixTime(*m.dataTime) : std::nullopt;
                // With an empty date, append sends none, and the server then uses the time of
                // arrival.
                p.date = t ? internalDate(*t) : "";
                ++uploads;
                bytes += p.built->bytes.size();
            }
            batch.push_back(std::move(p));
            // Only messages to upload count toward the limits, so a batch with many skipped ones
            // can hold more than 50 entries.
            if (uploads == most || bytes >= kBatchBytes)
                break;
        }
        return batch;
    }

    void flush(FolderPlan& plan, std::vector<Pending>& batch) {
        // These pointers, and the views in items, refer into batch, which must not grow or shrink
        // until the end of the function.
        std::vector<Pending*> uploads;
        std::vector<ImapConnection::Appended> items;
        for (Pending& p : batch) {
            if (p.built && !p.there) {
                uploads.push_back(&p);
                items.push_back(
                    {plan.messages[p.index].isRead ? "\\Seen" : "", p.date, p.built->bytes});
            }
        }
        if (!items.empty()) {
            const Response all = connection_->append(plan.mailbox, items);
            // A single message that was refused has its answer already, so it is not sent a second
            // time.
            if (all.ok || items.size() == 1) {
                for (Pending* p : uploads)
                    p->result = all;
            } else {
                // Stored all or none: one by one, to tell which the server refuses.
                for (std::size_t k = 0; k < items.size(); ++k)
                    uploads[k]->result = connection_->append(plan.mailbox, {items[k]});
            }
        }
        // Counting starts only when each append has been answered. A drop throws before this point
        // and leaves the counters untouched, so the repeated batch is not counted twice.
        for (Pending& p : batch) {
            const MessageEntry& m = plan.messages[p.index];
            if (!p.built) {
                report_.errors.push_back({m.dataNo, plan.folder.name, p.error});
                ++plan.report.failed;
            } else if (p.there) {
                ++plan.report.skipped;
                ++report_.skipped;
            } else if (p.result && p.result->ok) {
                ++plan.report.written;
                ++report_.written;
                bytes_ += p.built->bytes.size();
            } else {
                report_.errors.push_back({m.dataNo, plan.folder.name,
                                          "the server refused the message: " +
                                              (p.result ? p.result->status : std::string())});
                ++plan.report.failed;
            }
            advance(plan);
        }
    }

    void advance(const FolderPlan& plan) {
        ++done_;
        progressNow(plan.folder.name);
    }

    exporting::StoreReader& reader_;
    const UploadOptions& options_;
    const exporting::ProgressFn& progress_;
    // May be null, which means that the upload cannot be cancelled.
    const std::atomic<bool>* cancel_;
    std::unique_ptr<ImapConnection> connection_;
    ExportReport report_;
    std::int64_t done_ = 0;
    // Grows only with messages the server accepted, while done_ also covers skipped and failed
    // ones.
    std::uint64_t bytes_ = 0;
};

}  // namespace

// Must give the same key for the fields fetched from the server and for a complete message built
// here. It therefore finds fields by name in any order and stops at the first empty line, before
// the body.
std::string presenceKey(std::string_view header) {
    std::string fields[4];  // Message-ID, Date, From, Subject
    static const std::string_view kNames[4] = {"message-id:", "date:", "from:", "subject:"};
    int current = -1;
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find('\n', pos);
        if (end == std::string_view::npos)
            end = header.size();
        std::string_view line = header.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;  // the end of the header
        // A folded line continues the field above it. When that field is not one of the four,
        // current is -1 and the line is ignored.
        if (line.front() == ' ' || line.front() == '\t') {
            if (current >= 0)
                fields[current] += std::string(" ") + std::string(line);
            continue;
        }
        current = -1;
        for (int f = 0; f < 4; ++f) {
            // The first filled occurrence of a field wins. kNames and fields share their order, so
            // the index f serves both.
            if (store::ascii::startsWithIgnoringCase(line, kNames[f]) && fields[f].empty()) {
                fields[f] = std::string(line.substr(kNames[f].size()));
                current = f;
            }
        }
    }
    const std::string id = squeezed(fields[0]);
    if (!id.empty())
        return "m:" + id;
    // squeezed leaves no line breaks in the parts, so "\n" separates them clearly, and the prefix
    // keeps these keys apart from those made of a Message-ID.
    return "d:" + squeezed(fields[1]) + "\n" + squeezed(fields[2]) + "\n" + squeezed(fields[3]);
}

ExportReport uploadStore(exporting::StoreReader& reader, const UploadOptions& options,
                         const exporting::ProgressFn& progress, const std::atomic<bool>* cancel) {
    if (options.force && options.resume)
        throw ExportError("--force and --resume rule each other out");
    std::vector<FolderEntry> folders;
    if (options.folders.empty()) {
        folders = reader.folders();
    } else {
        for (const std::string& name : options.folders) {
            auto f = reader.findFolder(name);
            // An unknown name ends the call before any connection is made.
            if (!f)
                throw ExportError("no folder named '" + name + "' in the store");
            folders.push_back(*f);
        }
    }
    Upload upload(reader, options, progress, cancel);
    std::vector<FolderPlan> plans = upload.plan(folders);
    return upload.run(plans);
}

}  // namespace imapexport
