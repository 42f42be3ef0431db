/*
 * Serves a result's rows either from the set's own vector or lazily from a shared source through
 * Picked. A read of position i goes to chunk i / 64, slot i % 64, and builds the row under a lock
 * if its flag is not yet set. Copies of a set point to the same Picked, so they share the rows
 * built so far.
 */
#include "store/row_set.h"

#include <algorithm>

namespace store {

RowSet::RowSet(std::shared_ptr<const RowSource> source, std::vector<std::uint32_t> picks)
    : RowSet(std::move(source),
             std::make_shared<const std::vector<std::uint32_t>>(std::move(picks))) {}

RowSet::RowSet(std::shared_ptr<const RowSource> source,
               std::shared_ptr<const std::vector<std::uint32_t>> picks)
    : picked_(std::make_shared<Picked>(std::move(source), std::move(picks))) {}

// The chunk count rounds up: 65 picks need (65 + 63) / 64 = 2 chunks. The initializer reads the
// member picks, so picks must stay declared before chunkCount_.
RowSet::Picked::Picked(std::shared_ptr<const RowSource> from,
                       std::shared_ptr<const std::vector<std::uint32_t>> positions)
    : source(std::move(from)),
      picks(std::move(positions)),
      chunkCount_((picks->size() + kChunkRows - 1) / kChunkRows) {
    chunks_ = std::make_unique<std::atomic<Chunk*>[]>(chunkCount_);
    for (std::size_t c = 0; c < chunkCount_; ++c)
        chunks_[c].store(nullptr, std::memory_order_relaxed);
}

RowSet::Picked::~Picked() {
    for (std::size_t c = 0; c < chunkCount_; ++c)
        delete chunks_[c].load(std::memory_order_relaxed);
}

const Row& RowSet::Picked::row(std::size_t i) {
    std::atomic<Chunk*>& slot = chunks_[i / kChunkRows];
    const std::size_t k = i % kChunkRows;
    Chunk* chunk = slot.load(std::memory_order_acquire);
    // The acquire load pairs with the release store of the flag below, so a reader that sees true
    // also sees the finished row without locking.
    if (chunk && chunk->built[k].load(std::memory_order_acquire))
        return chunk->rows[k];
    const std::lock_guard lock(building_);
    chunk = slot.load(std::memory_order_relaxed);
    if (!chunk) {
        chunk = new Chunk;
        slot.store(chunk, std::memory_order_release);
    }
    // Checked again because another thread may have built the row while this one waited. The flag
    // is set last, so if the source throws, the next read tries again.
    if (!chunk->built[k].load(std::memory_order_relaxed)) {
        chunk->rows[k] = source->row((*picks)[i]);
        chunk->built[k].store(true, std::memory_order_release);
    }
    return chunk->rows[k];
}

void RowSet::push_back(Row row) {
    if (picked_) {
        // The conversion to a vector reads through picked_, so it must finish before the reset.
        // Other copies keep their shared rows.
        own_ = *this;
        picked_.reset();
    }
    own_.push_back(std::move(row));
}

RowSet::operator std::vector<Row>() const {
    if (!picked_)
        return own_;
    std::vector<Row> rows;
    rows.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        rows.push_back((*this)[i]);
    return rows;
}

bool operator==(const RowSet& a, const RowSet& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace store
