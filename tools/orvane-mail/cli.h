#pragma once

// What every orvane-mail command shares: exit codes, the usage error, reading arguments,
// finding and opening the mail store, and writing results as tab-separated text or JSON.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {
class Database;
class Value;
}  // namespace store

namespace cli {

constexpr int kOk = 0;
constexpr int kError = 1;  // the store or the output failed
constexpr int kUsage = 2;  // the command line is wrong
// Not an exit status: the command's helper program has to run it (orvane-mail runs the helper
// in its place, with the same arguments); nothing was written.
constexpr int kHandOver = -1;

struct UsageError {
    std::string message;
};

// The arguments of one command, read front to back.
class ArgReader {
  public:
    explicit ArgReader(std::vector<std::string_view> args) : args_(std::move(args)) {}
    bool done() const { return pos_ >= args_.size(); }
    // Takes the option when it is next.
    bool flag(std::string_view name);
    // Takes the option and its value when it is next; UsageError when the value is missing
    // or empty.
    std::optional<std::string> value(std::string_view name);
    // Takes the next argument, which must not be an option (UsageError "unknown option").
    std::string positional();
    // Takes every argument left.
    std::vector<std::string_view> rest();

  private:
    std::vector<std::string_view> args_;
    std::size_t pos_ = 0;
};

// Where the store is: --file PATH, --dsn NAME or --prefix DIR; none of them means as the
// viewer finds it (the Wine prefix's registry value, then the ODBC data source OrvaneCabData).
struct StoreOptions {
    std::string file;
    std::string dsn;
    std::string prefix;
    // Takes one of the three options when it is next.
    bool take(ArgReader& args);
    // UsageError when more than one is given.
    void check() const;
};

// The help text of the store options, for each command's usage.
extern const char* const kStoreOptionsHelp;

// Connects the database read-only; EDBEngineError (one line, naming what was tried) when no
// store can be opened.
void openStore(store::Database& db, const StoreOptions& options);

// One line of tab-separated output, each cell escaped as `sql` does.
void printRow(const std::vector<std::string>& cells);

// Tab-separated lines gathered in one buffer and written to standard output in large pieces,
// each cell escaped as printRow does, with no string made per cell: for results of many rows.
// What is not flushed when it is destroyed is dropped: a command that fails before its end
// prints no half result but its error.
class TabularWriter {
  public:
    TabularWriter();
    TabularWriter(const TabularWriter&) = delete;
    TabularWriter& operator=(const TabularWriter&) = delete;
    void text(std::string_view text);
    // The value's default text (store::valueToText).
    void value(const store::Value& value);
    void number(std::int64_t number);
    void endRow();
    // Writes what is gathered.
    void flush();

  private:
    void separate();
    std::string buffer_;
    bool rowStarted_ = false;
};

// One JSON document on standard output (UTF-8, broken sequences replaced).
void printJson(const nlohmann::json& document);

// Standard output was written and flushed without error.
int outputStatus();

// Ends the process at once with outputStatus(): a one-off command leaves its store and its
// rows to the end of the process rather than freeing them one by one, which takes longer than
// printing them.
[[noreturn]] void exitWithOutputStatus();

}  // namespace cli
