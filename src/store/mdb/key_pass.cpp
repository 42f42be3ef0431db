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

}  // namespace store::mdb
