// Shared command-line pieces; see cli.h.
#include "cli.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "commands.h"

#include "store/connection.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/value_text.h"
#include "store/wine/registry.h"

namespace cli {

const char* const kStoreOptionsHelp =
    "  --file PATH    read the Access file PATH\n"
    "  --dsn NAME     read the ODBC data source NAME\n"
    "  --prefix DIR   find the store through the Wine prefix DIR (default: $WINEPREFIX or "
    "~/.wine,\n"
    "                 then the ODBC data source OrvaneCabData)\n";

namespace {

// Looks at every argument, even one standing where an option's value belongs: "--folder -h" asks
// for help too.
bool asksForHelp(const std::vector<std::string_view>& args) {
    for (std::string_view a : args) {
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

// A lone "-" and an empty argument do not count as options, so positional() accepts them.
bool isOption(std::string_view arg) {
    return arg.size() > 1 && arg.front() == '-';
}

// A path typed on this machine's command line is a host path, relative ones included; only a
// path with a drive letter or backslashes is taken as a Windows path of the Wine prefix.
std::string hostOrWindowsPath(const std::string& path) {
    // "C:\mail.mdb" and "c:mail.mdb" stay as typed; "data/mail.mdb" is made absolute against the
    // current directory. The path must not be empty, because front() is read below; openStore()
    // checks that before calling.
    const bool windows =
        path.find('\\') != std::string::npos || (path.size() >= 2 && path[1] == ':');
    if (windows || path.front() == '/')
        return path;
    return std::filesystem::absolute(path).string();
}

}  // namespace

bool ArgReader::flag(std::string_view name) {
    // When the next argument is something else, nothing is consumed, so a caller can try one
    // option after another on the same argument.
    if (done() || args_[pos_] != name)
        return false;
    ++pos_;
    return true;
}

std::optional<std::string> ArgReader::value(std::string_view name) {
    if (done() || args_[pos_] != name)
        return std::nullopt;
    // The value is the following argument as it stands, even if it begins with a dash: "--file
    // --dsn" reads a file named --dsn. The form "--file=x" does not match the name at all and ends
    // up in positional() as an unknown option.
    if (pos_ + 1 >= args_.size() || args_[pos_ + 1].empty())
        throw UsageError{std::string(name) + " needs a value"};
    pos_ += 2;
    return std::string(args_[pos_ - 1]);
}

std::string ArgReader::positional() {
    // at() throws std::out_of_range when no argument is left, so callers test done() first.
    const std::string_view arg = args_.at(pos_);
    if (isOption(arg))
        throw UsageError{"unknown option " + std::string(arg)};
    ++pos_;
    return std::string(arg);
}

std::vector<std::string_view> ArgReader::rest() {
    std::vector<std::string_view> out(args_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                      args_.end());
    pos_ = args_.size();
    return out;
}

// Consumes at most one option per call, so callers loop. Repeating the same option keeps the last
// value, and check() does not object to that.
bool StoreOptions::take(ArgReader& args) {
    if (auto v = args.value("--file")) {
        file = *v;
        return true;
    }
    if (auto v = args.value("--dsn")) {
        dsn = *v;
        return true;
    }
    if (auto v = args.value("--prefix")) {
        prefix = *v;
        return true;
    }
    return false;
}

void StoreOptions::check() const {
    // An empty string stands for "not given", which works because ArgReader::value() refuses empty
    // values. To be called once all arguments are read, since the options may come in any order.
    if (int(!file.empty()) + int(!dsn.empty()) + int(!prefix.empty()) > 1)
        throw UsageError{"give only one of --file, --dsn and --prefix"};
}

void openStore(store::Database& db, const StoreOptions& options) {
    if (!options.file.empty()) {
        db.setDriverName("MSACCESS");
        db.addParam("DATABASE NAME=" + hostOrWindowsPath(options.file));
        db.setConnected(true);
        return;
    }
    if (!options.dsn.empty()) {
        db.setDriverName("Microsoft Access Driver (*.mdb)");
        db.addParam("ODBC DSN=" + options.dsn);
        db.setConnected(true);
        return;
    }
    // Has to happen before the registry lookup below; the final 1 replaces a WINEPREFIX inherited
    // from the environment.
    if (!options.prefix.empty())
        ::setenv("WINEPREFIX", options.prefix.c_str(), 1);
    // As the viewer does: the registry's directory, then the ODBC data source.
    const std::string dir = store::GetDatabaseDir();
    std::string tried;
    // Of the status messages, those beginning with "Cannot" are gathered, separated by spaces, for
    // the error text below. Whether a store was opened is decided by connected(), not by these
    // messages.
    store::ConnectDatabase(db, dir, !dir.empty(), [&](const std::string& status) {
        if (status.rfind("Cannot", 0) == 0)
            tried += (tried.empty() ? "" : " ") + status;
    });
    if (!db.connected()) {
        if (dir.empty())
            tried = "No DatabaseDir in the Wine prefix's registry. " + tried;
        throw store::EDBEngineError("no mail store found: " + tried +
                                    " Give --file, --dsn or --prefix.");
    }
}

void printRow(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            line += '\t';
        // Cells are escaped before they are joined, so a tab inside a cell cannot pass for a
        // separator.
        line += store::escapeTabularText(cells[i]);
    }
    line += '\n';
    std::cout << line;
}

namespace {

constexpr std::size_t kWriteSize = 1 << 16;

// Whether the text may hold a character that escapeTabularText changes: a backslash or a byte
// below 14 (tab, line feed and carriage return among them). Eight bytes at a time: in a word
// w, (w - 0x01..01 * n) & ~w & 0x80..80 is not zero exactly when a byte of w is below n <= 128.
bool mayNeedEscaping(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    const auto below = [](std::uint64_t w, std::uint64_t n) {
        // For a byte 0x09 and n = 14 the subtraction wraps to 0xfb and sets the high bit; 0x41
        // gives 0x33, no hit. ~w drops bytes from 0x80 up, so UTF-8 multibyte text does not
        // trigger the slow path.
        return ((w - kOnes * n) & ~w & kHighBits) != 0;
    };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        // memcpy permits any alignment of the text. Byte order does not matter, since the test
        // asks whether some byte matches, not which.
        std::memcpy(&w, text.data() + i, 8);
        // XOR turns a backslash byte into zero, the one value below 1.
        if (below(w, 14) || below(w ^ (kOnes * '\\'), 1))
            return true;
    }
    for (; i < text.size(); ++i) {
        // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare
        // as below 14.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 14 || c == '\\')
            return true;
    }
    return false;
}

}  // namespace

TabularWriter::TabularWriter() {
    // endRow() flushes after a whole row, so the buffer can pass kWriteSize; the extra 4096 bytes
    // take the usual overshoot without a reallocation, and a longer row simply grows the string.
    buffer_.reserve(kWriteSize + 4096);
}

// Must run exactly once per cell, before its content; endRow() resets the flag so that the next
// row starts without a tab.
void TabularWriter::separate() {
    if (rowStarted_)
        buffer_ += '\t';
    rowStarted_ = true;
}

void TabularWriter::text(std::string_view text) {
    separate();
    // Most cells need no escaping: copied as they are; the others through the one rule.
    if (mayNeedEscaping(text))
        buffer_ += store::escapeTabularText(text);
    else
        buffer_ += text;
}

void TabularWriter::value(const store::Value& value) {
    if (value.isText())
        text(value.toText());
    else if (value.isInteger())
        number(value.toInteger());
    else if (value.isNull())
        separate();
    else
        text(store::valueToText(value));
}

void TabularWriter::number(std::int64_t number) {
    separate();
    // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room; digits and a minus sign need no escaping.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    buffer_.append(digits, end);
}

void TabularWriter::endRow() {
    buffer_ += '\n';
    rowStarted_ = false;
    if (buffer_.size() >= kWriteSize)
        flush();
}

void TabularWriter::flush() {
    // A failed write is not reported here; it stays in the state of std::cout, where
    // outputStatus() finds it.
    std::cout.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

void printJson(const nlohmann::json& document) {
    std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

int outputStatus() {
    // Buffered output may fail only when flushed, for example on a full disk, so the state is
    // tested afterwards. Earlier failures count too, as the error bits stay set.
    std::cout.flush();
    return std::cout ? kOk : kError;
}

void exitWithOutputStatus() {
    const int status = outputStatus();
    // _Exit runs no destructors or atexit handlers and need not flush C streams, so both std::cout
    // and stdio are flushed beforehand.
    std::fflush(nullptr);
    std::_Exit(status);
}

int runCommand(const Command& command, const std::vector<std::string_view>& args) {
    // Tested before any parsing, so help appears even beside arguments the command would reject.
    if (asksForHelp(args)) {
        std::cout << command.usage;
        return kOk;
    }
    try {
        ArgReader reader(args);
        // The command's result is passed on unchanged, kHandOver included, so the caller has to
        // handle that value. UsageError does not derive from std::exception and needs its own
        // handler.
        return command.run(reader);
    } catch (const UsageError& e) {
        std::cerr << "orvane-mail " << command.name << ": " << e.message << " (orvane-mail "
                  << command.name << " --help)\n";
        return kUsage;
    } catch (const std::exception& e) {
        std::string message = e.what();
        // Line breaks inside a message become spaces to keep the error on one line.
        for (char& c : message) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        std::cerr << "orvane-mail " << command.name << ": " << message << "\n";
        return kError;
    }
}

}  // namespace cli
