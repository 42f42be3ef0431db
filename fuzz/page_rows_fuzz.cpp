// Fuzzes the driver's own row reading (store::mdb::PageRows) against libmdb's: a whole Jet file
// is checked as the driver checks it before libmdb trusts it (the file, its catalog, each
// table's definition and columns); then, for every table, the full pass and the pass over the
// rows' places must give exactly the rows mdb_fetch_row gives, in its order, each value where
// libmdb's mdb_crack_row puts it. A difference aborts. Every read of ours stays in its page
// (the sanitizers watch; libmdb itself is not built with them).
#include <glib.h>
#include <mdbtools.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "jet_mutator.h"
#include "store/errors.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/jet_table.h"
#include "store/mdb/page_rows.h"

namespace {

using store::mdb::PageRows;
using store::mdb::RowLocation;

using store::mdb::MdbClose;
using store::mdb::TableDefFree;

MdbColumn* columnAt(MdbTableDef* def, unsigned i) {
    return static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
}

[[noreturn]] void differ(const char* what, const MdbTableDef* def, std::uint32_t page,
                         unsigned slot) {
    std::fprintf(stderr, "page_rows: %s in table '%s', page %u slot %u\n", what, def->name, page,
                 slot);
    std::abort();
}

// The current row of ours against the one libmdb has just fetched: each value our null mask
// marks present lies where libmdb's does.
void compare(const PageRows& rows, MdbTableDef* def) {
    for (unsigned i = 0; i < def->num_cols; ++i) {
        const MdbColumn* col = columnAt(def, i);
        if (col->col_type == MDB_BOOL || !rows.present(i))
            continue;
        const auto f = rows.field(i);
        if (f.start != col->cur_value_start || f.length != col->cur_value_len)
            differ("a value lies elsewhere", def, rows.location().page, rows.location().row);
    }
}

void compareTable(MdbHandle* mdb, MdbTableDef* def) {
    std::vector<RowLocation> places;
    PageRows rows(mdb, def);
    // Both passes share libmdb's page buffer: ours reads a page only when libmdb's has moved on,
    // so each row is compared on the page both read it from.
    mdb_rewind_table(def);
    while (mdb_fetch_row(def)) {
        // The page libmdb read last (its current page is one further in its fallback scan).
        const RowLocation theirs{static_cast<std::uint32_t>(mdb->cur_pg),
                                 static_cast<std::uint16_t>(def->cur_row - 1)};
        // One departure: a Jet4 row in the page's last byte, whose two-byte column count libmdb
        // reads half from beyond its page buffer, is skipped by ours.
        int start = 0;
        size_t len = 0;
        if (!IS_JET3(mdb) && mdb_find_row(mdb, theirs.row, &start, &len) == 0 &&
            (start & 0x1FFF) == static_cast<int>(mdb->fmt->pg_size) - 1)
            continue;
        places.push_back(theirs);
        // Ours, on the same page again (read anew into the same buffer).
        if (!rows.readAt(theirs))
            differ("a row libmdb gives is refused", def, theirs.page, theirs.row);
        compare(rows, def);
        if (places.size() > 100000)
            break;
    }
    PageRows pass(mdb, def);
    std::size_t n = 0;
    while (pass.next()) {
        if (n >= places.size() || !(pass.location() == places[n]))
            differ("the full pass gives another row", def, pass.location().page,
                   pass.location().row);
        ++n;
    }
    if (n != places.size() && places.size() <= 100000)
        differ("the full pass ends early", def, 0, static_cast<unsigned>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
        "/orvane-page-rows-fuzz-" + std::to_string(::getpid()) + ".mdb";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size))
        std::abort();
    std::fclose(f);
    try {
        // The driver's checks of the file and its catalog.
        store::mdb::JetFile file(path, path);
        std::unique_ptr<MdbHandle, MdbClose> mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
        if (!mdb || !mdb_read_catalog(mdb.get(), MDB_TABLE)) {
            std::remove(path.c_str());
            return 0;
        }
        for (guint t = 0; t < mdb->num_catalog; ++t) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, t));
            if (entry->object_type != MDB_TABLE)
                continue;
            try {
                store::mdb::checkDefinitionPage(mdb.get(), entry->table_pg, file.fileSize());
                std::unique_ptr<MdbTableDef, TableDefFree> def(mdb_read_table(entry));
                if (!def)
                    continue;
                store::mdb::checkTableDefinition(def.get());
                if (!mdb_read_columns(def.get()))
                    continue;
                store::mdb::checkColumns(def.get());
                compareTable(mdb.get(), def.get());
            } catch (const store::mdb::JetDamage&) {
                // refused before libmdb would trust it
            }
        }
    } catch (const store::EDBEngineError&) {
        // the driver refuses the file
    }
    std::remove(path.c_str());
    return 0;
}

// Mutations within the file's structures (see jet_mutator.h).
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    return jetmutator::mutate(data, size, maxSize, seed);
}
