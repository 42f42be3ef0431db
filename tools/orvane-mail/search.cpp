// orvane-mail search: every folder's messages that match a query, newest first, through the
// same index and the same rules as the viewer's Find in Mail Store.
#include "commands.h"

#include <charconv>
#include <cstdint>
#include <iostream>

#include "search/excerpt.h"
#include "search/index.h"
#include "search/index_location.h"
#include "search/query.h"
#include "store/database.h"
#include "store/value_text.h"

namespace cli {

namespace {

// Answers a query from a search index kept apart from the mail store. runSearch parses the options
// and the query before it opens the store, then derives the store's identity, which selects the
// index file, and updates that index before searching it. The hits carry the columns to print, but
// the excerpt is made from text fetched for each hit through the still open database. JSON and
// table output go over the same result.
const char* const kSearchUsage =
    "usage: orvane-mail search QUERY [--json] [--limit N] [--file PATH | --dsn NAME | --prefix "
    "DIR]\n"
    "Finds the messages of every folder that match QUERY (one argument: quote it), newest\n"
    "first: DataNo, FolderName, DataTitle, Sender, DataTime, IsRead and an excerpt of the text,\n"
    "tab-separated under a line of column names. The search index is brought up to date first\n"
    "(it lives in $XDG_CACHE_HOME/orvane-viewer/, by default ~/.cache/orvane-viewer/).\n"
    "QUERY: words (all must occur), \"a phrase\", from:X, subject:X, folder:X, unread:yes|no,\n"
    "after:YYYY-MM-DD, before:YYYY-MM-DD. Case and full-width/half-width forms are ignored;\n"
    "any text, one Japanese character included, is found wherever it occurs.\n"
    "  --limit N      only the newest N messages; the total may then stop at N + 1, and\n"
    "                 \"more\" says there are more than that\n"
    "  --json         one JSON document: {\"complete\", \"total\", \"more\", \"results\": "
    "[{\"dataNo\", "
    "\"dataType\",\n"
    "                 \"folderNo\", \"folder\", \"subject\", \"sender\", \"date\", \"read\",\n"
    "                 \"excerpt\", \"marks\": [[begin, end], ...]}]} (marks in bytes of excerpt)\n";

int runSearch(ArgReader& args) {
    StoreOptions where;
    bool json = false;
    // Without --limit the largest possible size stands for no limit.
    std::size_t limit = SIZE_MAX;
    std::optional<std::string> text;
    while (!args.done()) {
        if (where.take(args))
            continue;
        if (args.flag("--json")) {
            json = true;
            continue;
        }
        if (const auto n = args.value("--limit")) {
            std::size_t value = 0;
            // from_chars takes no sign or leading space for an unsigned value and reports overflow
            // in ec. The end check refuses trailing text: "10x" parses as 10 but stops at the x.
            // Zero is refused as well.
            const auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), value);
            if (ec != std::errc() || end != n->data() + n->size() || value == 0)
                throw UsageError{"--limit takes a number of messages, not '" + *n + "'"};
            limit = value;
            continue;
        }
        std::string arg = args.positional();
        if (text)
            throw UsageError{"give the query as one argument (quote it)"};
        text = std::move(arg);
    }
    where.check();
    if (!text)
        throw UsageError{"no query given"};
    search::Query query;
    try {
        // A query that does not parse is reported as a wrong command line, like a bad option.
        query = search::parseQuery(*text);
    } catch (const search::QueryError& e) {
        throw UsageError{e.message};
    }
    if (query.empty())
        throw UsageError{"the query is empty"};

    store::Database db;
    openStore(db, where);
    // The identity is used twice, to find the index file and to open the index, so both must come
    // from the same driver name and parameters.
    const std::string identity = search::storeIdentity(db.driverName(), db.params());
    search::Index index(search::indexPathFor(identity), identity);
    // Must come before the search, or mail changed since the last update would be missed or shown
    // as it was.
    index.update(db);
    const search::SearchResult result = index.search(query, limit);
    const double version = index.storeVersion();

    // Gives an empty string for a hit without a time; the JSON branch tests hasTime itself to
    // write null instead.
    const auto date = [](const search::Hit& h) {
        return h.hasTime ? store::formatDateTime(store::DateTime{h.time}) : std::string();
    };
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const search::Hit& h : result.hits) {
            // Runs once for each hit returned, so a small --limit also saves text lookups. The
            // query is passed along so that the excerpt can be marked.
            const search::Excerpt e = search::makeExcerpt(search::hitText(db, version, h), query);
            nlohmann::json marks = nlohmann::json::array();
            // Each pair becomes a two-element array: begin 4 and end 9 are written as [4, 9].
            for (const auto& [b, x] : e.marks)
                marks.push_back({b, x});
            list.push_back({{"dataNo", h.dataNo},
                            {"dataType", h.dataType},
                            {"folderNo", h.folderNo},
                            {"folder", h.folderName},
                            {"subject", h.subject},
                            {"sender", h.sender},
                            {"date", h.hasTime ? nlohmann::json(date(h)) : nlohmann::json()},
                            {"read", h.isRead},
                            {"excerpt", e.text},
                            {"marks", marks}});
        }
        printJson({{"complete", result.complete},
                   {"total", result.total},
                   {"more", result.moreThanTotal},
                   {"results", list}});
        return outputStatus();
    }
    // Printed only after the search has succeeded, so an error before this point leaves no header
    // on standard output. The order must match the rows below.
    printRow({"DataNo", "FolderName", "DataTitle", "Sender", "DataTime", "IsRead", "Excerpt"});
    for (const search::Hit& h : result.hits) {
        const search::Excerpt e = search::makeExcerpt(search::hitText(db, version, h), query);
        printRow({std::to_string(h.dataNo), h.folderName, h.subject, h.sender, date(h),
                  h.isRead ? "True" : "False", e.text});
    }
    return outputStatus();
}

}  // namespace

const Command kSearchCommand{"search", kSearchUsage, runSearch};

}  // namespace cli
