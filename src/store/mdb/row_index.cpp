#include "store/mdb/row_index.h"

#include <algorithm>

namespace store::mdb {

void RowIndex::Builder::add(std::int64_t key, RowLocation location) {
    keys_.push_back(key);
    locations_.push_back(location);
}

RowIndex RowIndex::Builder::finish() {
    RowIndex index;
    index.entries_.reserve(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i)
        index.entries_.push_back(Entry{keys_[i], static_cast<std::uint32_t>(i)});
    const auto before = [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.ordinal < b.ordinal;
    };
    // Stores written in key order need no sorting.
    if (!std::is_sorted(index.entries_.begin(), index.entries_.end(), before))
        std::sort(index.entries_.begin(), index.entries_.end(), before);
    index.locations_ = std::move(locations_);
    keys_.clear();
    return index;
}

std::vector<RowLocation> RowIndex::find(std::int64_t key) const {
    const auto range = std::equal_range(
        entries_.begin(), entries_.end(), Entry{key, 0},
        [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<RowLocation> out;
    out.reserve(static_cast<std::size_t>(range.second - range.first));
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(locations_[it->ordinal]);
    return out;
}

}  // namespace store::mdb
