#include "store/mdb/key_pass.h"

#include <algorithm>

#include "store/mdb/jet_cursor.h"
#include "store/mdb/jet_table.h"

namespace store::mdb {

namespace {

constexpr std::size_t kReservedRows = std::size_t{1} << 20;

}  // namespace

void forEachIntegerKey(JetTable& table, std::size_t column,
                       const std::function<bool(std::int64_t, RowLocation)>& each) {
    auto rows = table.scan();
    while (rows->next()) {
        const std::optional<std::int64_t> key = rows->integer(column);
        if (key && !each(*key, rows->location()))
            return;
    }
}

std::optional<RowIndex> buildRowIndex(JetTable& table, std::size_t column, bool places,
                                      const std::atomic<bool>* stop) {
    RowIndex index;
    // The memo column whose places are noted (none: past the last column).
    std::size_t memo = table.columns().size();
    if (const std::optional<std::size_t> only = table.onlyMemoColumn(); places && only) {
        memo = *only;
        index.notePlaces(memo);
    }
    const bool noting = memo < table.columns().size();
    // As many rows as the definition counts (no more than a damaged count could ask for): the
    // index grown by doubling copied itself and mapped and unmapped memory as it went, which
    // other threads of the process paid for too.
    index.reserve(std::min<std::size_t>(table.rowCount(), kReservedRows));
    auto rows = table.scan();
    while (rows->next()) {
        const std::optional<std::int64_t> key = rows->integer(column);
        if (!key)
            continue;
        if (noting)
            index.add(*key, rows->location(), rows->memoPlace(memo));
        else
            index.add(*key, rows->location());
        if (stop && stop->load(std::memory_order_relaxed))
            return std::nullopt;
    }
    index.finish();
    return index;
}

}  // namespace store::mdb
