#include "store/mdb/row_index.h"

#include <algorithm>

#include "store/mdb/key_search.h"

namespace store::mdb {

namespace {

std::uint64_t mix(std::int64_t key) {
    auto x = static_cast<std::uint64_t>(key);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// The slot holding the key, or the free slot where it belongs. The table is never full.
std::size_t RowIndex::slotOf(std::int64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = mix(key) & mask;
    while (slots_[i].head != kNone && slots_[i].key != key)
        i = (i + 1) & mask;
    return i;
}

void RowIndex::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    for (const Slot& s : old)
        if (s.head != kNone)
            slots_[slotOf(s.key)] = s;
}

void RowIndex::add(std::int64_t key, RowLocation location) {
    if (!keys_.empty() && key < keys_.back())
        ascending_ = false;
    keys_.push_back(key);
    locations_.push_back(location);
}

void RowIndex::add(std::int64_t key, RowLocation location, MemoPlace place) {
    add(key, location);
    places_.push_back(place);
}

void RowIndex::finish() {
    if (ascending_)
        return;
    next_.assign(keys_.size(), kNone);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if ((distinct_ + 1) * 2 > slots_.size())
            grow();
        const auto row = static_cast<std::uint32_t>(i);
        Slot& slot = slots_[slotOf(keys_[i])];
        if (slot.head == kNone) {
            slot = Slot{keys_[i], row, row};
            ++distinct_;
        } else {
            next_[slot.tail] = row;
            slot.tail = row;
        }
    }
    keys_.clear();
    keys_.shrink_to_fit();
}

void RowIndex::reserve(std::size_t rows) {
    keys_.reserve(rows);
    locations_.reserve(rows);
    if (placesColumn_)
        places_.reserve(rows);
}

std::vector<std::int64_t> RowIndex::keys() const {
    if (ascending_)
        return keys_;
    // Each distinct key's rows are chained from its slot.
    std::vector<std::int64_t> keys(locations_.size());
    for (const Slot& s : slots_)
        for (std::uint32_t row = s.head; row != kNone; row = next_[row])
            keys[row] = s.key;
    return keys;
}

template <typename Each>
void RowIndex::forEachRow(std::int64_t key, Each each) const {
    if (ascending_) {
        if (keys_.empty() || key < keys_.front() || key > keys_.back())
            return;
        // Numbers given out one after the other lie close to a straight line between the
        // first and the last key: searched from there.
        // The row's place (and its memo's) is fetched while its key is looked at: misses of
        // the cache at once rather than one after the other.
        const std::size_t first = lowerBoundNearLine(
            keys_.size(), key, [&](std::size_t i) { return keys_[i]; },
            [&](std::size_t i) {
                __builtin_prefetch(&locations_[i]);
                if (i < places_.size())
                    __builtin_prefetch(&places_[i]);
            });
        // Equal keys lie together, in table order.
        for (std::size_t i = first; i < keys_.size() && keys_[i] == key; ++i)
            each(i);
        return;
    }
    if (slots_.empty())
        return;
    const Slot& slot = slots_[slotOf(key)];
    if (slot.head != kNone && slot.head == slot.tail) {  // one row: its chain is not read
        each(slot.head);
        return;
    }
    for (std::uint32_t row = slot.head; row != kNone; row = next_[row])
        each(row);
}

std::vector<RowLocation> RowIndex::find(std::int64_t key) const {
    if (source_)
        return source_->find(key);
    std::vector<RowLocation> out;
    forEachRow(key, [&](std::size_t i) { out.push_back(locations_[i]); });
    return out;
}

void RowIndex::find(std::int64_t key, std::vector<RowLocation>& rows,
                    std::vector<MemoPlace>& places) const {
    rows.clear();
    places.clear();
    if (source_) {
        rows = source_->find(key);
        return;
    }
    const bool noted = places_.size() == locations_.size();
    forEachRow(key, [&](std::size_t i) {
        rows.push_back(locations_[i]);
        if (noted)
            places.push_back(places_[i]);
    });
}

}  // namespace store::mdb
