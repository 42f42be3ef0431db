// Fuzzes the file driver with whole Jet files: the input is written to a temporary file, opened
// through the engine layer as the program opens its mail store, and every statement the program
// runs is run on it: the version, the folder list, the message and unread lists for a few
// folder numbers, and the text statement of each text table for a few message numbers, each
// text read whole. Only the engine's error class may escape.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "jet_mutator.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/query.h"
#include "store/schema.h"

namespace {

namespace schema = store::schema;

std::vector<std::string> lines(const auto& statement) {
    return {std::begin(statement), std::end(statement)};
}

std::string tempPath() {
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/orvane-mdb-fuzz-" + std::to_string(::getpid()) + ".mdb";
}

// ORVANE_FUZZ_SHOW=1 prints each statement's outcome, for looking at one input.
const bool show = std::getenv("ORVANE_FUZZ_SHOW") != nullptr;

void shown(const store::Query& q, const std::string& outcome) {
    if (show)
        std::fprintf(stderr, "%s\n  -> %s\n", q.sql().c_str(), outcome.c_str());
}

// Reads every field of every row, as the grid and the panes would.
void readAll(store::Query& q) {
    std::size_t bytes = 0;
    for (q.first(); !q.eof(); q.next()) {
        for (const auto& column : q.result().columns) {
            bytes += q.fieldAsText(column.name).size();
            if (column.type != store::FieldType::Text && column.type != store::FieldType::Memo)
                (void)q.fieldAsDouble(column.name);
        }
    }
    shown(q, std::to_string(q.result().rows.size()) + " rows, " + std::to_string(bytes) +
                 " bytes of text");
}

// Runs one statement and reads it whole; an engine error is the file's answer, not a fault.
template <typename Bind>
void run(store::Database& db, const std::vector<std::string>& sql, Bind bind) {
    store::Query q(db);
    q.setSql(sql);
    try {
        bind(q);
        q.open();
        readAll(q);
        q.close();
    } catch (const store::EDatabaseError& e) {
        shown(q, e.what());
    }
}

void runAll(store::Database& db) {
    run(db, {std::string(schema::kVersionSql)}, [](store::Query&) {});

    // Folder numbers: those the folder list gives, and a few that may name none.
    std::set<std::int64_t> folders = {0, 1, -1};
    {
        store::Query q(db);
        q.setSql(lines(schema::kFolderSql));
        try {
            q.open();
            readAll(q);
            for (const auto& row : q.result().rows)
                if (!row.empty() && row[0].isInteger() && folders.size() < 8)
                    folders.insert(row[0].toInteger());
        } catch (const store::EDatabaseError&) {
        }
    }

    std::set<std::int64_t> messages = {0, 1};
    for (std::int64_t folder : folders) {
        for (const auto& sql : {lines(schema::kMailSql), lines(schema::kUnreadSql)}) {
            store::Query q(db);
            q.setSql(sql);
            try {
                q.setParamInteger(std::string(schema::kFolderNoParam), folder);
                q.open();
                readAll(q);
                for (const auto& row : q.result().rows)
                    if (!row.empty() && row[0].isInteger() && messages.size() < 8)
                        messages.insert(row[0].toInteger());
            } catch (const store::EDatabaseError& e) {
                shown(q, e.what());
            }
        }
    }

    run(db, {std::string(schema::kInitialTextSql)}, [](store::Query&) {});
    // The texts through one query, as the window reads them: each statement made of the last.
    store::Query text(db);
    for (std::string_view table : schema::kTextTables)
        for (std::int64_t dataNo : messages) {
            text.close();
            text.setSql({"select TextData from " + std::string(table) +
                         " where DataNo=" + std::to_string(dataNo)});
            try {
                text.prepare();
                text.open();
                readAll(text);
            } catch (const store::EDatabaseError& e) {
                shown(text, e.what());
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = tempPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    // Dated a minute back, like a store the host application wrote a while ago (one that has
    // just changed is opened again for every statement).
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 60, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);

    store::Database db;
    db.setDriverName("MSACCESS");
    db.addParam("DATABASE NAME=" + path);
    try {
        db.setConnected(true);
    } catch (const store::EDatabaseError& e) {
        if (show)
            std::fprintf(stderr, "connect -> %s\n", e.what());
        std::remove(path.c_str());
        return 0;
    }
    runAll(db);
    db.setConnected(false);
    std::remove(path.c_str());
    return 0;
}

// Mutations within the file's structures (see jet_mutator.h).
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    return jetmutator::mutate(data, size, maxSize, seed);
}
