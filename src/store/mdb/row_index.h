#pragma once

// Where the rows of one integer column's values lie in a table: for each value the data page
// and row slot of every row that holds it, in table order. Built from one full pass over the
// table; it says where to look, and the reader checks each row it finds there.
#include <cstdint>
#include <vector>

namespace store::mdb {

struct RowLocation {
    std::uint32_t page = 0;
    std::uint16_t row = 0;
    bool operator==(const RowLocation&) const = default;
};

class RowIndex {
public:
    // Fed with the table's rows in table order; rows whose value is null are left out.
    class Builder {
    public:
        void add(std::int64_t key, RowLocation location);
        RowIndex finish();

    private:
        std::vector<std::int64_t> keys_;
        std::vector<RowLocation> locations_;
    };

    // The rows holding the key, in table order.
    std::vector<RowLocation> find(std::int64_t key) const;
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::int64_t key;
        std::uint32_t ordinal;  // position in table order, into locations_
    };
    std::vector<Entry> entries_;  // by key, then table order
    std::vector<RowLocation> locations_;
};

}  // namespace store::mdb
