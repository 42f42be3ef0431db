#include "store/mdb/key_pass.h"

#include "store/mdb/jet_cursor.h"
#include "store/mdb/jet_table.h"

namespace store::mdb {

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
                                      const std::function<bool()>& keepGoing) {
    RowIndex index;
    const std::optional<std::size_t> memo =
        places ? table.onlyMemoColumn() : std::optional<std::size_t>();
    if (memo)
        index.notePlaces(*memo);
    auto rows = table.scan();
    while (rows->next()) {
        const std::optional<std::int64_t> key = rows->integer(column);
        if (!key)
            continue;
        if (memo)
            index.add(*key, rows->location(), rows->memoPlace(*memo));
        else
            index.add(*key, rows->location());
        if (!keepGoing())
            return std::nullopt;
    }
    index.finish();
    return index;
}

}  // namespace store::mdb
