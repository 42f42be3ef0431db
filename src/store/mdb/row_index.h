#pragma once

// Where the rows of one integer column's values lie in a table: for each value the data page
// and row slot of every row that holds it, in table order. Built from one full pass over the
// table, in time linear in its rows; it says where to look, and the reader checks each row it
// finds there.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace store::mdb {

struct RowLocation {
    std::uint32_t page = 0;
    std::uint16_t row = 0;
    bool operator==(const RowLocation&) const = default;
};

// Where one memo column's value of a row lies, noted by the pass that built the index, so that
// a lookup under a reading known unchanged since (StoreFile::kept) reads the value's bytes and
// not the whole of the row's page too. Unknown: read the row (none noted, or a value found
// damaged, reported when the row is read).
struct MemoPlace {
    enum class Kind : std::uint8_t {
        Unknown,
        Null,
        Stored,  // in long-value rows: word is its header (length, flags), at its first row
        InRow,   // in the row itself: word bytes at file offset at
    };
    Kind kind = Kind::Unknown;
    std::uint32_t word = 0;
    std::uint32_t at = 0;
};

// Rows whose index lies elsewhere and is searched where it lies (kept_index.h). A source that
// finds itself damaged gives a location no row lies at, so that the row check fails and the
// table is read afresh.
class IndexSource {
  public:
    virtual ~IndexSource() = default;
    virtual std::vector<RowLocation> find(std::int64_t key) const = 0;
    virtual std::size_t size() const = 0;
};

class RowIndex {
  public:
    RowIndex() = default;
    explicit RowIndex(std::shared_ptr<const IndexSource> source) : source_(std::move(source)) {}

    // Takes the table's rows in table order; rows whose value is null are left out. finish()
    // ends the building.
    void add(std::int64_t key, RowLocation location);
    void finish();
    // Notes, with each row added, where its value of the memo column (by its index in the
    // table) lies: add(key, location, place) in place of add(key, location). Called before the
    // first row.
    void notePlaces(std::size_t column) { placesColumn_ = column; }
    void add(std::int64_t key, RowLocation location, MemoPlace place);

    // The rows holding the key, in table order.
    std::vector<RowLocation> find(std::int64_t key) const;
    // The same into rows, with the place of each one's memo value when they were noted
    // (places left empty otherwise); both cleared first, their room kept.
    void find(std::int64_t key, std::vector<RowLocation>& rows,
              std::vector<MemoPlace>& places) const;
    // The memo column whose places were noted.
    std::optional<std::size_t> placesColumn() const { return placesColumn_; }

    // What was added, in table order (to keep the index elsewhere and build it again from
    // there): each row's key and location. An index over an IndexSource has none to give.
    bool fromSource() const { return source_ != nullptr; }
    std::size_t size() const { return source_ ? source_->size() : locations_.size(); }
    std::vector<std::int64_t> keys() const;
    const std::vector<RowLocation>& locations() const { return locations_; }
    void reserve(std::size_t rows);

  private:
    // Keys that came in ascending order (the usual case for numbers given out one after the
    // other) are searched as they are. Otherwise each distinct key has a slot in an
    // open-addressed table, and its rows are chained through next_ from head to tail.
    struct Slot {
        std::int64_t key = 0;
        std::uint32_t head = kNone;
        std::uint32_t tail = kNone;
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::size_t slotOf(std::int64_t key) const;
    template <typename Each>
    void forEachRow(std::int64_t key, Each each) const;  // each(row in table order)
    void grow();

    std::vector<std::int64_t> keys_;  // per row in table order
    std::vector<RowLocation> locations_;
    std::vector<MemoPlace> places_;  // per row in table order, when noted
    std::optional<std::size_t> placesColumn_;
    bool ascending_ = true;
    std::vector<Slot> slots_;
    std::size_t distinct_ = 0;
    std::vector<std::uint32_t> next_;
    std::shared_ptr<const IndexSource> source_;
};

}  // namespace store::mdb
