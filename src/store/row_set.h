#pragma once

// The rows of a result, read like a vector of rows. A driver may hand out rows of a table it
// keeps for other results too: the set then holds the positions picked and builds a row from
// the kept table the first time it is read (a list of 150,000 messages of which a window shows
// thirty builds thirty), keeping it for later reads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "store/value.h"

namespace store {

using Row = std::vector<Value>;

// Rows kept by a driver, built one at a time. Immutable once made: row() may be called from
// several threads at once.
class RowSource {
  public:
    virtual ~RowSource() = default;
    // The row at position i (below the number of rows the source holds).
    virtual Row row(std::uint32_t i) const = 0;
};

class RowSet {
  public:
    RowSet() = default;
    RowSet(std::vector<Row> rows) : own_(std::move(rows)) {}
    RowSet(std::initializer_list<Row> rows) : own_(rows) {}
    // The rows of source at the positions picks, in that order. Copies of the set share the
    // rows built so far; reading a set from several threads at once is safe.
    RowSet(std::shared_ptr<const RowSource> source, std::vector<std::uint32_t> picks);
    RowSet(std::shared_ptr<const RowSource> source,
           std::shared_ptr<const std::vector<std::uint32_t>> picks);

    std::size_t size() const { return picked_ ? picked_->picks->size() : own_.size(); }
    bool empty() const { return size() == 0; }
    const Row& operator[](std::size_t i) const { return picked_ ? picked_->row(i) : own_[i]; }
    const Row& front() const { return (*this)[0]; }
    const Row& back() const { return (*this)[size() - 1]; }

    // Appends a row (shared rows are copied into the set's own first).
    void push_back(Row row);

    operator std::vector<Row>() const;
    friend bool operator==(const RowSet& a, const RowSet& b);

    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = const Row*;
        using reference = const Row&;

        const_iterator() = default;
        const_iterator(const RowSet* set, std::size_t i) : set_(set), i_(i) {}
        reference operator*() const { return (*set_)[i_]; }
        pointer operator->() const { return &(*set_)[i_]; }
        reference operator[](difference_type n) const {
            return (*set_)[i_ + static_cast<std::size_t>(n)];
        }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        const_iterator& operator--() {
            --i_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --i_;
            return old;
        }
        const_iterator& operator+=(difference_type n) {
            i_ = static_cast<std::size_t>(static_cast<difference_type>(i_) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.i_ == b.i_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.i_ <=> b.i_;
        }

      private:
        const RowSet* set_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;
    using value_type = Row;
    using size_type = std::size_t;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    // The picked rows, built on first reading in chunks of consecutive positions.
    class Picked {
      public:
        Picked(std::shared_ptr<const RowSource> source,
               std::shared_ptr<const std::vector<std::uint32_t>> picks);
        ~Picked();
        Picked(const Picked&) = delete;
        Picked& operator=(const Picked&) = delete;
        const Row& row(std::size_t i);

        const std::shared_ptr<const RowSource> source;
        const std::shared_ptr<const std::vector<std::uint32_t>> picks;

      private:
        static constexpr std::size_t kChunkRows = 64;
        struct Chunk {
            Row rows[kChunkRows];
            std::atomic<bool> built[kChunkRows] = {};
        };
        std::unique_ptr<std::atomic<Chunk*>[]> chunks_;
        std::size_t chunkCount_ = 0;
        std::mutex building_;
    };

    std::vector<Row> own_;
    std::shared_ptr<Picked> picked_;
};

}  // namespace store
