#include "store/mdb/indexed_read.h"

namespace store::mdb {

namespace {

constexpr std::size_t kKeptLocations = 4096;

struct IndexKey {
    std::size_t column;
    std::int64_t value;
};

// Only the first condition is used: a full pass decodes it for every row, so indexing it reads
// nothing a plain pass would not (and reports the same damage).
std::optional<IndexKey> indexKey(const JetTable& table, const Plan& plan) {
    if (plan.filters.empty())
        return std::nullopt;
    const Filter& f = plan.filters.front();
    if (table.columns().at(f.column).type != FieldType::Integer || !f.value.isInteger())
        return std::nullopt;
    return IndexKey{f.column, f.value.toInteger()};
}

// A full pass that notes each row's key and place.
class IndexingCursor : public RowCursor {
  public:
    IndexingCursor(JetCursor& rows, std::size_t column, std::optional<std::size_t> memo)
        : rows_(rows), column_(column), memo_(memo) {
        if (memo_)
            index_.notePlaces(*memo_);
    }

    bool next() override {
        if (!rows_.next())
            return false;
        const Value key = rows_.value(column_);
        if (key.isInteger()) {
            if (memo_)
                index_.add(key.toInteger(), rows_.location(), rows_.memoPlace(*memo_));
            else
                index_.add(key.toInteger(), rows_.location());
        }
        return true;
    }
    Value value(std::size_t column) override { return rows_.value(column); }
    RowIndex finish() {
        index_.finish();
        return std::move(index_);
    }

  private:
    JetCursor& rows_;
    std::size_t column_;
    std::optional<std::size_t> memo_;
    RowIndex index_;
};

}  // namespace

std::optional<std::size_t> indexColumn(const JetTable& table, const Plan& plan) {
    const auto key = indexKey(table, plan);
    return key ? std::optional<std::size_t>(key->column) : std::nullopt;
}

bool readsThroughIndex(const JetTable& table, const Plan& plan) {
    const auto key = indexKey(table, plan);
    return key && table.index(key->column) != nullptr;
}

std::optional<Rows> readRows(JetTable& table, const Plan& plan, bool kept) {
    const auto key = indexKey(table, plan);
    if (!key) {
        auto rows = table.scan();
        return runPlan(plan, *rows);
    }
    if (const RowIndex* index = table.index(key->column)) {
        // Kept from one lookup to the next on the thread (a lookup allocated both each time).
        thread_local std::vector<RowLocation> locations;
        thread_local std::vector<MemoPlace> places;
        index->find(key->value, locations, places);
        const auto memo = index->placesColumn();
        JetCursor rows = kept && memo && !places.empty()
                             ? JetCursor(table, locations, key->column, key->value, places, *memo)
                             : table.rowsAt(locations, key->column, key->value);
        Rows result = runPlan(plan, rows);
        if (locations.capacity() > kKeptLocations) {  // a long list's room is let go
            std::vector<RowLocation>().swap(locations);
            std::vector<MemoPlace>().swap(places);
        }
        if (rows.misplaced())
            return std::nullopt;
        return result;
    }
    auto scan = table.scan();
    IndexingCursor rows(*scan, key->column, table.onlyMemoColumn());
    Rows result = runPlan(plan, rows);
    table.keepIndex(key->column, rows.finish());
    return result;
}

}  // namespace store::mdb
