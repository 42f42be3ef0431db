#pragma once

// The search index's figures on a benchmark store: its build against mdb-export of the seven
// text tables, its size against the text it holds, the p99 of the window's query over a table
// of 100 queries (words of three characters or more; one or two Japanese characters) against
// a plain SQLite scan of the texts, and an update after 1,000 messages are added against the
// full build.
#include <string>
#include <vector>

#include "bench_store.h"

namespace benchkit {

struct SearchFigure {
    std::string name;
    std::string ours;
    std::string peer;
    std::string ratio;
    std::string target;
    bool met = false;
};

// `files` holds the store of `set`; a second store with 1,000 more messages is written beside
// it (dir + "-plus1000") when missing. The index files go to `indexFolder`, by default dir +
// "/search-index". quick: one run of each and ten queries per table.
std::vector<SearchFigure> searchFigures(const benchstore::StoreFiles& files,
                                        const benchstore::MessageSet& set, const std::string& label,
                                        bool quick, const std::string& indexFolder = {});

// The same rows with the index files in a scratch folder of its own under the system's
// temporary folder, removed afterwards (for --profile).
std::vector<SearchFigure> searchProfile(const benchstore::StoreFiles& files,
                                        const benchstore::MessageSet& set);

}  // namespace benchkit
