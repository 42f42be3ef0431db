#pragma once

// Export of the store's folders to mbox files, a Maildir++ tree or .eml files. Nothing is
// half-written: mbox files are written under a temporary name and renamed when complete,
// Maildir messages go through tmp/, .eml files are renamed into place. An existing output is
// never overwritten without `force`; with `resume` what is there already is skipped. A message
// whose text cannot be read is reported by its DataNo and the export goes on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/store_reader.h"
#include "mail/outgoing_message.h"

namespace exporting {

enum class Format { Mbox, Maildir, Eml };

// "mbox", "maildir", "eml", or nullopt.
std::optional<Format> formatFromName(std::string_view name);

struct ExportOptions {
    Format format = Format::Mbox;
    std::string out;                          // the output folder (created when missing)
    std::vector<std::string> folders;         // names or numbers; every folder when both are empty
    std::vector<std::int64_t> folderNumbers;  // FolderNo values, after `folders`
    bool force = false;                       // replace what exists
    bool resume = false;                      // skip what exists
    unsigned builders = 0;  // threads building messages (1: the calling thread); 0: by the cores
};

struct Progress {
    std::int64_t done = 0;  // messages written or skipped so far
    std::int64_t total = 0;
    std::uint64_t bytes = 0;  // bytes written so far
    std::string folder;       // the folder being written
};
using ProgressFn = std::function<void(const Progress&)>;

struct FolderReport {
    std::string storeName;
    std::string outputName;  // the safe name chosen (differs from storeName when it had to)
    std::string path;        // the mbox file, maildir or .eml folder
    std::int64_t messages = 0;
    std::int64_t written = 0;
    std::int64_t skipped = 0;  // there already (resume)
    std::int64_t failed = 0;
    bool complete = false;  // every message is in place
};

struct MessageError {
    std::int64_t dataNo = 0;
    std::string folder;
    std::string message;
};

struct ExportReport {
    std::vector<FolderReport> folders;
    std::vector<MessageError> errors;
    std::int64_t total = 0;
    std::int64_t written = 0;
    std::int64_t skipped = 0;
    bool cancelled = false;
    std::string failure;  // the output error that stopped the export, if any
    bool complete() const { return !cancelled && failure.empty() && errors.empty(); }
};

// A folder name, an option or an output that rules the export out before anything is written.
class ExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The facts of a list row that a message is built from.
mail::MessageFacts messageFacts(const MessageEntry& message);
// The message as it is exported (text read through the reader; EDBEngineError when it
// cannot be read).
mail::OutgoingMessage exportMessage(StoreReader& reader, const MessageEntry& message);
// The same from a text already read (nullopt: none).
mail::OutgoingMessage buildFromText(std::optional<std::string> text, const MessageEntry& message);

// Runs the export. ExportError before anything is written; afterwards every failure is in the
// report. `cancel`, when set, stops it between two messages.
ExportReport exportStore(StoreReader& reader, const ExportOptions& options,
                         const ProgressFn& progress = {},
                         const std::atomic<bool>* cancel = nullptr);

// One message as an .eml file at `path`, written whole or not at all. Without replace an
// existing file is an OutputError.
void saveMessageAs(StoreReader& reader, const MessageEntry& message, const std::string& path,
                   bool replace);

}  // namespace exporting
