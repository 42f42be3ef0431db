#pragma once

// Pages of a Jet file under construction: the file layout constants of each format, little-endian
// stores, and the row pages (data, long-value and map rows) that pack rows downward from the
// page end behind a table of row offsets.
#include <cstdint>
#include <cstring>
#include <vector>

#include "jet/jet_writer.h"

namespace jet {

struct Layout {
    explicit Layout(Format f)
        : jet4(f == Format::Jet4), pageSize(jet4 ? 4096 : 2048), rowCountAt(jet4 ? 0x0C : 0x08) {}
    bool jet4;
    std::uint32_t pageSize;
    std::uint32_t rowCountAt;  // the row count; the row offsets follow it
    std::uint32_t headerSize() const { return rowCountAt + 2; }
    // The longest row a page holds: the page less its header and one row offset.
    std::uint32_t maxRow() const { return pageSize - headerSize() - 2; }
};

inline void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A page pointer as rows and definitions store it: page number << 8 | row number.
inline std::uint32_t rowPointer(std::uint32_t page, std::uint32_t row) {
    return page << 8 | row;
}

class RowPage {
  public:
    static constexpr std::uint32_t kMaxRows = 255;  // a row pointer has 8 bits for the row

    // owner: the table definition page of a data page; long-value pages carry "LVAL" instead.
    RowPage(const Layout& layout, std::uint32_t number, std::uint32_t owner, bool longValues)
        : layout_(&layout), number_(number), bytes_(layout.pageSize, 0), top_(layout.pageSize) {
        bytes_[0] = 0x01;
        bytes_[1] = 0x01;
        if (longValues) {
            std::memcpy(&bytes_[4], "LVAL", 4);
        } else {
            put32(&bytes_[4], owner);
        }
    }

    std::uint32_t number() const { return number_; }
    std::uint32_t rows() const { return rows_; }
    bool fits(std::size_t len) const {
        return rows_ < kMaxRows && layout_->headerSize() + 2 * (rows_ + 1) + len <= top_;
    }
    // Appends a row (fits(len) must hold) and returns its row number.
    std::uint32_t add(const std::uint8_t* data, std::size_t len) {
        top_ -= static_cast<std::uint32_t>(len);
        if (len)
            std::memcpy(&bytes_[top_], data, len);
        put16(&bytes_[layout_->headerSize() + 2 * rows_], top_);
        return rows_++;
    }
    // The finished page; the RowPage is spent afterwards.
    std::vector<std::uint8_t> finish() {
        put16(&bytes_[2], top_ - (layout_->headerSize() + 2 * rows_));
        put16(&bytes_[layout_->rowCountAt], rows_);
        return std::move(bytes_);
    }

  private:
    const Layout* layout_;
    std::uint32_t number_;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t top_;
    std::uint32_t rows_ = 0;
};

}  // namespace jet
