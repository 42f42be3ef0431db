// orvane-mail sql: runs one statement through the same Database and Query the viewer uses and
// prints the result as tab-separated text: a header line of column names, then one line per row.
#include <charconv>
#include <cstdint>
#include <utility>

#include "commands.h"
#include "store/database.h"
#include "store/driver.h"
#include "store/query.h"

namespace cli {

namespace {

const char* const kSqlUsage =
    "usage: orvane-mail sql [--file PATH | --dsn NAME | --prefix DIR] [--param NAME=VALUE]... "
    "\"STATEMENT\"\n"
    "Runs one statement and prints the result as tab-separated text: a line of column names,\n"
    "then a line per row (backslash, tab and line breaks escaped as \\\\, \\t and \\n).\n"
    "  --param NAME=VALUE  bind the integer VALUE to the statement's parameter :NAME\n";

// Parses all arguments before opening the store, so a usage error is thrown without touching a
// database.
int runSql(ArgReader& args) {
    StoreOptions where;
    std::vector<std::pair<std::string, std::int64_t>> params;
    std::optional<std::string> statement;
    while (!args.done()) {
        // The store options get first claim on each argument; what they leave is tried as --param,
        // then as the statement.
        if (where.take(args))
            continue;
        if (auto p = args.value("--param")) {
            const auto eq = p->find('=');
            // The split is at the first '=', so "n=5" gives n and 5, while "=5" is refused for its
            // empty name.
            if (eq == std::string::npos || eq == 0)
                throw UsageError{"--param takes NAME=VALUE, not '" + *p + "'"};
            std::int64_t value = 0;
            const char* begin = p->data() + eq + 1;
            const char* end = p->data() + p->size();
            auto [ptr, ec] = std::from_chars(begin, end, value);
            // Parsing must use up the whole value: "12x" stops at x, "n=" has nothing to parse,
            // and a number beyond 64 bits sets ec. A minus sign is accepted, a leading plus or
            // space is not.
            if (begin == end || ec != std::errc() || ptr != end)
                throw UsageError{"the value of parameter '" + p->substr(0, eq) +
                                 "' must be an integer"};
            params.emplace_back(p->substr(0, eq), value);
            continue;
        }
        std::string arg = args.positional();
        // Tests for presence, not content, so a second positional is refused even when the first
        // was an empty string.
        if (statement)
            throw UsageError{"give the statement as one argument (quote it)"};
        statement = std::move(arg);
    }
    where.check();
    if (!statement || statement->empty())
        throw UsageError{"no statement given"};

    // One statement and the process ends: no threads reading ahead for later ones.
    store::setBackgroundWork(false);
    store::Database db;
    openStore(db, where);
    store::Query query(db);
    query.setSql({*statement});
    // A name given twice is set twice, in command-line order.
    for (const auto& [name, value] : params)
        query.setParamInteger(name, value);
    query.open();

    const store::ResultSet& result = query.result();
    TabularWriter out;
    // Written before the row loop, so a result without rows still prints its header line.
    for (const auto& column : result.columns)
        out.text(column.name);
    out.endRow();
    for (const auto& row : result.rows) {
        for (const auto& value : row)
            out.value(value);
        out.endRow();
    }
    out.flush();
    // Nothing is returned after this call, so it must not come back to a function that owes an
    // int.
    exitWithOutputStatus();
}

}  // namespace

const Command kSqlCommand{"sql", kSqlUsage, runSql};

}  // namespace cli
