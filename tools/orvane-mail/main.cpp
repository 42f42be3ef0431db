// orvane-mail sql (--file PATH | --dsn NAME) [--param NAME=VALUE]... "STATEMENT"
//
// Runs one statement through the same Database and Query the viewer uses and prints the
// result as tab-separated text: a header line of column names, then one line per row.

#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/version.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/value_text.h"

namespace {

constexpr int kEngineError = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: orvane-mail sql (--file PATH | --dsn NAME) [--param NAME=VALUE]... \"STATEMENT\"\n"
    "  --file PATH         read the Access file PATH (driver MSACCESS)\n"
    "  --dsn NAME          read the ODBC data source NAME\n"
    "  --param NAME=VALUE  bind the integer VALUE to the statement's parameter :NAME\n";

struct UsageError {
    std::string message;
};

struct SqlCommand {
    std::string file;
    std::string dsn;
    std::vector<std::pair<std::string, std::int64_t>> params;
    std::string statement;
};

SqlCommand parseSqlCommand(const std::vector<std::string_view>& args) {
    SqlCommand cmd;
    bool haveStatement = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto valueOf = [&](std::string_view option) -> std::string {
            if (i + 1 >= args.size())
                throw UsageError{std::string(option) + " needs a value"};
            return std::string(args[++i]);
        };
        if (arg == "--file") {
            cmd.file = valueOf(arg);
            if (cmd.file.empty())
                throw UsageError{"--file needs a path"};
        } else if (arg == "--dsn") {
            cmd.dsn = valueOf(arg);
            if (cmd.dsn.empty())
                throw UsageError{"--dsn needs a data source name"};
        } else if (arg == "--param") {
            const std::string p = valueOf(arg);
            const auto eq = p.find('=');
            if (eq == std::string::npos || eq == 0)
                throw UsageError{"--param takes NAME=VALUE, not '" + p + "'"};
            std::int64_t value = 0;
            const char* begin = p.data() + eq + 1;
            const char* end = p.data() + p.size();
            auto [ptr, ec] = std::from_chars(begin, end, value);
            if (begin == end || ec != std::errc() || ptr != end)
                throw UsageError{"the value of parameter '" + p.substr(0, eq) +
                                 "' must be an integer"};
            cmd.params.emplace_back(p.substr(0, eq), value);
        } else if (arg.size() > 1 && arg.substr(0, 2) == "--") {
            throw UsageError{"unknown option " + std::string(arg)};
        } else if (haveStatement) {
            throw UsageError{"give the statement as one argument (quote it)"};
        } else {
            cmd.statement = std::string(arg);
            haveStatement = true;
        }
    }
    if (cmd.file.empty() == cmd.dsn.empty())
        throw UsageError{"give either --file or --dsn"};
    if (!haveStatement || cmd.statement.empty())
        throw UsageError{"no statement given"};
    return cmd;
}

void printRow(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            line += '\t';
        line += store::escapeTabularText(cells[i]);
    }
    line += '\n';
    std::cout << line;
}

// A path typed on this machine's command line is a host path, relative ones included; only a
// path with a drive letter or backslashes is taken as a Windows path of the Wine prefix.
std::string hostOrWindowsPath(const std::string& path) {
    bool windows = path.find('\\') != std::string::npos || (path.size() >= 2 && path[1] == ':');
    if (windows || path.front() == '/')
        return path;
    return std::filesystem::absolute(path).string();
}

int runSql(const SqlCommand& cmd) {
    store::Database db;
    if (!cmd.file.empty()) {
        db.setDriverName("MSACCESS");
        db.addParam("DATABASE NAME=" + hostOrWindowsPath(cmd.file));
    } else {
        db.setDriverName("Microsoft Access Driver (*.mdb)");
        db.addParam("ODBC DSN=" + cmd.dsn);
    }
    db.setConnected(true);
    store::Query query(db);
    query.setSql({cmd.statement});
    for (const auto& [name, value] : cmd.params)
        query.setParamInteger(name, value);
    query.open();

    const store::ResultSet& result = query.result();
    std::vector<std::string> cells;
    for (const auto& column : result.columns)
        cells.push_back(column.name);
    printRow(cells);
    for (const auto& row : result.rows) {
        cells.clear();
        for (const auto& value : row)
            cells.push_back(store::valueToText(value));
        printRow(cells);
    }
    std::cout.flush();
    return std::cout ? 0 : kEngineError;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "orvane-mail " ORVANE_VERSION "\n";
        return 0;
    }
    try {
        if (args.empty() || args[0] != "sql")
            throw UsageError{args.empty() ? "no command given"
                                          : "unknown command " + std::string(args[0])};
        args.erase(args.begin());
        return runSql(parseSqlCommand(args));
    } catch (const UsageError& e) {
        std::cerr << "orvane-mail: " << e.message << "\n" << kUsage;
        return kUsageError;
    } catch (const std::exception& e) {
        std::cerr << "orvane-mail: " << e.what() << "\n";
        return kEngineError;
    }
}
