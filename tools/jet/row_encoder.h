#pragma once

// Rows of a Jet table as bytes: each cell checked against its column and encoded by its type,
// memos kept in the row while it fits and stored out of line (long-value pages) otherwise, then
// the row assembled in the format's layout (fixed part, variable part, offsets, null mask).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/jet_writer.h"
#include "jet/page.h"
#include "jet/page_output.h"
#include "jet/table_state.h"
#include "jet/text_encoding.h"

namespace jet {

// Memos too long for their row, on long-value pages: a value that fits one row goes to the
// shared long-value page; a longer one becomes a chain of full pages.
class LongValueStore {
  public:
    LongValueStore(const Layout& layout, PageOutput& out) : layout_(layout), out_(out) {}

    // Stores a memo out of line and returns its 12-byte field header.
    std::array<std::uint8_t, 12> store(const std::vector<std::uint8_t>& data);
    // Writes the shared page being filled.
    void flush();

  private:
    std::uint32_t addRow(const std::vector<std::uint8_t>& row);

    const Layout& layout_;
    PageOutput& out_;
    std::optional<RowPage> page_;
};

class RowEncoder {
  public:
    RowEncoder(const Layout& layout, StoredText& text, LongValueStore& longValues)
        : layout_(layout), text_(text), longValues_(longValues) {}

    // Checks and encodes one row of t (its row number is t.rowCount + 1 in messages); writes
    // its long values; returns the row's bytes. Throws jet::Error naming table, row and column.
    std::vector<std::uint8_t> encode(const TableState& t, const std::vector<Cell>& cells);

    // The length of a row of t whose variable values take varBytes.
    std::size_t rowLength(const TableState& t, std::size_t varBytes) const;

  private:
    struct Row;
    void putInteger(Row& row, const ColumnLayout& col, const Cell& cell);
    void putNumber(Row& row, const ColumnLayout& col, const Cell& cell);
    void putText(Row& row, const ColumnLayout& col, const Cell& cell);
    void placeMemos(const TableState& t, Row& row);
    std::vector<std::uint8_t> assemble(const TableState& t, const Row& row) const;

    const Layout& layout_;
    StoredText& text_;
    LongValueStore& longValues_;
};

}  // namespace jet
