/*
 * Turns the cells of one row into the bytes a data page stores. encode() checks each cell and
 * collects its bytes in a Row, placeMemos() then decides which memos stay in the row, and
 * assemble() joins the parts. Memos that leave the row go to LongValueStore, which shares one
 * partly filled page between calls and returns a header that points to the data. rowLength()
 * predicts the length assemble() will produce, so the two must change together.
 */
#include "jet/row_encoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace jet {

namespace {

constexpr std::size_t kMemoLimit = 0x1000000;  // a memo's byte length must fit in 24 bits

const char* cellKind(const Cell& c) {
    static constexpr const char* kKinds[] = {"null",     "a Yes/No value", "an integer",
                                             "a number", "a date",         "a text"};
    return kKinds[c.index()];
}

// A memo value on its way into a row.
struct PendingMemo {
    // The memo's index among the variable fields (varIndex), not its column number; it stays valid
    // when the memos are sorted.
    std::size_t column = 0;
    std::vector<std::uint8_t> bytes;
    bool inline_ = true;
};

// Jet3 stores one-byte variable offsets plus a table of 256-byte jumps. Readers take the
// table's length from the row length, (length - 1) / 256 entries, the last of which may be a
// dummy (0xFF) past the data; this finds the count that agrees with the length it makes.
std::size_t jumpEntries(std::size_t end, std::size_t trailer) {
    // A base of 512 bytes shows why the count is searched for: one entry makes 513 bytes, from
    // which a reader computes two entries. Two entries make 514, which gives two again, so the
    // result is 2.
    const std::size_t base = end + trailer;
    for (std::size_t j = (base - 1) / 256; j <= (base - 1) / 256 + 2; ++j) {
        if ((base + j - 1) / 256 == j)
            return j;
    }
    return (base - 1) / 256 + 1;  // not reached for rows that fit a page
}

}  // namespace

// --- long values ----------------------------------------------------------------------------

std::uint32_t LongValueStore::addRow(const std::vector<std::uint8_t>& row) {
    // The old page is written out before a new one is numbered. Space left on it is not used
    // again.
    if (!page_ || !page_->fits(row.size())) {
        flush();
        page_.emplace(layout_, out_.allocate(), 0, true);
    }
    const std::uint32_t r = page_->add(row.data(), row.size());
    return rowPointer(page_->number(), r);
}

void LongValueStore::flush() {
    // The last partly filled page reaches the output only through this call, so it must come
    // before the output is committed. finish() moves the bytes out of the page, hence the reset.
    if (page_) {
        out_.write(page_->number(), page_->finish());
        page_.reset();
    }
}

std::array<std::uint8_t, 12> LongValueStore::store(const std::vector<std::uint8_t>& data) {
    std::array<std::uint8_t, 12> header{};
    const auto len = static_cast<std::uint32_t>(data.size());
    if (data.size() <= layout_.maxRow()) {
        // The high bits of the length word tell the forms apart: 0x40000000 for a single row, none
        // for a chain, and 0x80000000 for data kept in the row. Lengths must stay below those
        // bits.
        put32(&header[0], len | 0x40000000u);
        put32(&header[4], addRow(data));
        return header;
    }
    // A chain: full pages of one row each, the remainder in the shared long-value page.
    const std::size_t chunk = layout_.maxRow() - 4;
    // In Jet4 maxRow() is 4080 and a chunk 4076, so 10000 bytes make two full pages and a rest of
    // 1848. The data is longer than one chunk here, so full is at least 1.
    const std::size_t full = data.size() / chunk;
    const std::size_t rest = data.size() % chunk;
    std::uint32_t restPointer = 0;
    // The rest is stored first because the last full page needs its pointer. Without a rest the
    // pointer stays 0, which ends the chain.
    if (rest) {
        std::vector<std::uint8_t> row(4 + rest, 0);
        std::memcpy(&row[4], data.data() + full * chunk, rest);
        restPointer = addRow(row);
    }
    // The pages are numbered as one consecutive block, so each can name its successor as page + 1
    // before that page exists.
    const std::uint32_t first = out_.allocate(static_cast<std::uint32_t>(full));
    std::vector<std::uint8_t> row(4 + chunk);
    for (std::size_t k = 0; k < full; ++k) {
        const auto page = static_cast<std::uint32_t>(first + k);
        // Each row of the chain starts with four bytes that point to the next row.
        put32(&row[0], k + 1 < full ? rowPointer(page + 1, 0) : restPointer);
        std::memcpy(&row[4], data.data() + k * chunk, chunk);
        RowPage p(layout_, page, 0, true);
        p.add(row.data(), row.size());
        out_.write(page, p.finish());
    }
    put32(&header[0], len);
    put32(&header[4], rowPointer(first, 0));
    return header;
}

// --- cells by column type --------------------------------------------------------------------

struct RowEncoder::Row {
    std::string where;  // "table "T", row N", for messages
    std::vector<std::uint8_t> fixed;
    // One bit per column: set for a value that is not null, and for Yes/No set only for true.
    std::vector<std::uint8_t> mask;
    // One entry per variable column, by varIndex; an entry left empty takes no data bytes but
    // still gets an offset.
    std::vector<std::vector<std::uint8_t>> var;
    std::vector<PendingMemo> memos;

    [[noreturn]] void fail(const ColumnLayout& col, const std::string& why) const {
        throw Error(where + ", column " + quoted(col.column.name) + ": " + why);
    }
    [[noreturn]] void wrongKind(const ColumnLayout& col, const Cell& cell) const {
        fail(col, std::string("a ") + typeName(col.column.type) + " column cannot hold " +
                      cellKind(cell));
    }
    void setBit(const ColumnLayout& col) {
        // Column number 10 is bit 2 of byte 1. The mask has room for the table's column count, so
        // numbers must stay below it.
        mask[col.number / 8] |= static_cast<std::uint8_t>(1u << (col.number % 8));
    }
    std::uint8_t* fixedAt(const ColumnLayout& col) { return fixed.data() + col.fixedOffset; }
};

void RowEncoder::putInteger(Row& row, const ColumnLayout& col, const Cell& cell) {
    const Type type = col.column.type;
    if (!std::holds_alternative<std::int64_t>(cell))
        row.wrongKind(col, cell);
    const std::int64_t v = std::get<std::int64_t>(cell);
    // The range check comes before the narrowing below, so no stored value loses bits.
    const std::int64_t lo = type == Type::Byte ? 0 : type == Type::Integer ? -32768 : INT32_MIN;
    const std::int64_t hi = type == Type::Byte ? 255 : type == Type::Integer ? 32767 : INT32_MAX;
    if (v < lo || v > hi) {
        row.fail(col, std::to_string(v) + " is outside the " + typeName(type) + " range " +
                          std::to_string(lo) + " to " + std::to_string(hi));
    }
    // The conversion keeps the two's complement form: -2 becomes 0xFFFFFFFE, and an Integer column
    // stores its low half as FE FF.
    const auto u = static_cast<std::uint32_t>(v);
    std::uint8_t* at = row.fixedAt(col);
    if (type == Type::Byte) {
        at[0] = static_cast<std::uint8_t>(u);
    } else if (type == Type::Integer) {
        put16(at, u);
    } else {
        put32(at, u);
    }
    row.setBit(col);
}

void RowEncoder::putNumber(Row& row, const ColumnLayout& col, const Cell& cell) {
    const Type type = col.column.type;
    double v = 0;
    if (type == Type::DateTime && std::holds_alternative<Date>(cell)) {
        v = std::get<Date>(cell).days;
    } else if (type == Type::Double && std::holds_alternative<double>(cell)) {
        v = std::get<double>(cell);
    } else if (type == Type::Double && std::holds_alternative<std::int64_t>(cell)) {
        // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
        v = static_cast<double>(std::get<std::int64_t>(cell));
    } else {
        row.wrongKind(col, cell);
    }
    // Infinities and NaN are refused before anything is copied into the row.
    if (!std::isfinite(v))
        row.fail(col, "a number must be finite");
    std::memcpy(row.fixedAt(col), &v, 8);  // little-endian IEEE 754, as Jet stores it
    row.setBit(col);
}

void RowEncoder::putText(Row& row, const ColumnLayout& col, const Cell& cell) {
    const Type type = col.column.type;
    if (!std::holds_alternative<std::string>(cell))
        row.wrongKind(col, cell);
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;
    try {
        // These bytes skip UTF-8 decoding, and length stays 0 because only the Text check below
        // reads it.
        if (col.code == kOleCode) {  // long binary: the bytes as given
            const std::string& raw = std::get<std::string>(cell);
            bytes.assign(raw.begin(), raw.end());
        } else {
            bytes = text_.encode(std::get<std::string>(cell), length);
        }
    } catch (const std::invalid_argument& e) {
        // The encoder knows only the text, so its error is raised again with the table, row and
        // column added.
        row.fail(col, e.what());
    }
    // length counts UTF-16 units in Jet4 and code page 932 bytes in Jet3. A character outside the
    // basic plane therefore counts as two in Jet4.
    if (type == Type::Text && length > static_cast<std::size_t>(col.column.size)) {
        row.fail(col, "a text of " + std::to_string(length) +
                          (layout_.jet4 ? " characters" : " bytes") +
                          " is longer than the column's " + std::to_string(col.column.size));
    }
    if (type == Type::Memo && bytes.size() >= kMemoLimit) {
        row.fail(col, "a memo of " + std::to_string(bytes.size()) +
                          " bytes reaches the limit of 16 MiB");
    }
    row.setBit(col);
    if (type == Type::Memo) {
        // Only memos up to a quarter of the longest row may stay inline: 1020 bytes in Jet4, 509
        // in Jet3. The size is read before the bytes are moved away.
        const bool small = bytes.size() <= layout_.maxRow() / 4;
        row.memos.push_back({col.varIndex, std::move(bytes), small});
    } else {
        row.var[col.varIndex] = std::move(bytes);
    }
}

// --- the row -----------------------------------------------------------------------------------

std::vector<std::uint8_t> RowEncoder::encode(const TableState& t, const std::vector<Cell>& cells) {
    Row row;
    // rowCount holds the rows already added, so messages count from 1.
    row.where = "table " + quoted(t.name) + ", row " + std::to_string(t.rowCount + 1);
    if (cells.size() != t.columns.size()) {
        throw Error(row.where + ": " + std::to_string(cells.size()) + " values for " +
                    std::to_string(t.columns.size()) + " columns");
    }
    row.fixed.assign(t.fixedBytes, 0);
    row.mask.assign((t.columns.size() + 7) / 8, 0);
    row.var.resize(t.varCount);

    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const ColumnLayout& col = t.columns[i];
        const Cell& cell = cells[i];
        // A null leaves its mask bit clear, its fixed bytes zero and its variable entry empty.
        if (std::holds_alternative<std::monostate>(cell))
            continue;
        switch (col.column.type) {
            case Type::Boolean:
                if (!std::holds_alternative<bool>(cell))
                    row.wrongKind(col, cell);
                // The mask bit is the whole value, so false and null are stored alike.
                if (std::get<bool>(cell))
                    row.setBit(col);
                break;
            case Type::Byte:
            case Type::Integer:
            case Type::Long:
                putInteger(row, col, cell);
                break;
            case Type::Double:
            case Type::DateTime:
                putNumber(row, col, cell);
                break;
            case Type::Text:
            case Type::Memo:
                putText(row, col, cell);
                break;
        }
    }
    // This waits until every cell has passed its checks, so a bad cell does not leave long values
    // of its row behind.
    placeMemos(t, row);
    return assemble(t, row);
}

// Memos stay in the row while the row fits; the biggest go out first.
void RowEncoder::placeMemos(const TableState& t, Row& row) {
    auto varBytes = [&] {
        std::size_t n = 0;
        for (const auto& v : row.var)
            n += v.size();
        // Each memo costs a 12-byte header wherever its data goes; null memos are not in the list
        // and cost nothing.
        for (const auto& m : row.memos)
            n += 12 + (m.inline_ ? m.bytes.size() : 0);
        return n;
    };
    std::sort(row.memos.begin(), row.memos.end(), [](const PendingMemo& a, const PendingMemo& b) {
        return a.bytes.size() > b.bytes.size();
    });
    for (auto& m : row.memos) {
        // Take a Jet4 table of five memo columns, each holding 1000 bytes. Inline they need 5 *
        // 1012 + 17 = 5077 bytes, over the 4080 allowed; moving one out leaves 4077, and the loop
        // stops.
        if (rowLength(t, varBytes()) <= layout_.maxRow())
            break;
        m.inline_ = false;
    }
    // The check precedes the first store() call, so a row that cannot fit writes no long-value
    // data.
    if (rowLength(t, varBytes()) > layout_.maxRow()) {
        throw Error(row.where + ": the row's values take " +
                    std::to_string(rowLength(t, varBytes())) + " bytes, more than the " +
                    std::to_string(layout_.maxRow()) + " a page holds");
    }
    for (auto& m : row.memos) {
        std::vector<std::uint8_t> field(12, 0);
        if (m.inline_) {
            // An inline memo has its length and flag in the first four header bytes, zeros in the
            // other eight, and then the data.
            put32(&field[0], static_cast<std::uint32_t>(m.bytes.size()) | 0x80000000u);
            field.insert(field.end(), m.bytes.begin(), m.bytes.end());
        } else {
            const auto header = longValues_.store(m.bytes);
            std::copy(header.begin(), header.end(), field.begin());
        }
        row.var[m.column] = std::move(field);
    }
}

std::size_t RowEncoder::rowLength(const TableState& t, std::size_t varBytes) const {
    const std::size_t maskBytes = (t.columns.size() + 7) / 8;
    // Jet4 adds a two-byte column count, then for tables with variable columns a two-byte offset
    // for each, one for the end of the data, and a two-byte count.
    if (layout_.jet4) {
        return 2 + t.fixedBytes + varBytes + (t.varCount ? 2u * (t.varCount + 1) + 2 : 0) +
               maskBytes;
    }
    const std::size_t end = 1 + t.fixedBytes + varBytes;
    if (!t.varCount)
        return end + maskBytes;
    // One byte per offset, one for the end offset and one for the count, then the mask. The jump
    // table depends on the total, so it is added last.
    const std::size_t trailer = t.varCount + 1u + 1 + maskBytes;
    return end + trailer + jumpEntries(end, trailer);
}

std::vector<std::uint8_t> RowEncoder::assemble(const TableState& t, const Row& parts) const {
    const auto& mask = parts.mask;
    std::vector<std::uint8_t> row;
    row.reserve(layout_.pageSize);
    const std::size_t countBytes = layout_.jet4 ? 2 : 1;
    row.resize(countBytes);
    // The count's high byte is written as 0, so a table must not have more than 255 columns.
    row[0] = static_cast<std::uint8_t>(t.columns.size());
    if (layout_.jet4)
        row[1] = 0;
    row.insert(row.end(), parts.fixed.begin(), parts.fixed.end());
    std::vector<std::size_t> offsets;
    for (const auto& v : parts.var) {
        // Offsets count from the start of the row, including the column count and the fixed part.
        offsets.push_back(row.size());
        row.insert(row.end(), v.begin(), v.end());
    }
    offsets.push_back(row.size());  // end of the variable data
    if (t.varCount) {
        const std::size_t end = row.size();
        if (layout_.jet4) {
            // Offsets are stored last to first, so a reader working back from the row's end meets
            // the first column's offset first.
            for (std::size_t i = offsets.size(); i-- > 0;) {
                row.push_back(static_cast<std::uint8_t>(offsets[i]));
                row.push_back(static_cast<std::uint8_t>(offsets[i] >> 8));
            }
            row.push_back(static_cast<std::uint8_t>(t.varCount));
            row.push_back(static_cast<std::uint8_t>(t.varCount >> 8));
        } else {
            for (std::size_t i = offsets.size(); i-- > 0;) {
                row.push_back(static_cast<std::uint8_t>(offsets[i] & 0xFF));
            }
            const std::size_t trailer = t.varCount + 1u + 1 + mask.size();
            const std::size_t jumps = jumpEntries(end, trailer);
            // Entry k (stored last to first) holds the first variable index whose offset is at
            // or beyond (k + 1) * 256; entries past the data's end are 0xFF.
            std::vector<std::uint8_t> table(jumps, 0xFF);
            // With offsets 5, 100, 300 and 600, entry 0 is 2 because 300 is the first at or beyond
            // 256, and entry 1 is 3 because 600 is the first beyond 512. A reader adds 256 to the
            // low byte for each jump passed, so 300 comes back from 44.
            for (std::size_t k = 0; k < jumps; ++k) {
                for (std::size_t i = 0; i < offsets.size(); ++i) {
                    if (offsets[i] >= (k + 1) * 256) {
                        table[k] = static_cast<std::uint8_t>(i);
                        break;
                    }
                }
            }
            for (std::size_t k = jumps; k-- > 0;)
                row.push_back(table[k]);
            row.push_back(static_cast<std::uint8_t>(t.varCount));
        }
    }
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

}  // namespace jet
