// The Jet writer: rows are encoded and packed into data pages as they arrive; long memo values go
// to long-value pages; the catalog (MSysObjects), usage maps, table definitions and the database
// page 0 are written by finish(), once every page number is known.
#include "jet/jet_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "jet/page.h"
#include "jet/text_encoding.h"

namespace jet {
namespace {

constexpr std::uint32_t kCatalogPage = 2;      // readers look for MSysObjects' definition here
constexpr std::uint32_t kMapPage = 1;          // the first page of usage-map rows
constexpr std::size_t kMemoLimit = 0x1000000;  // a memo's byte length must fit in 24 bits
constexpr std::size_t kNameLimit = 64;         // Access's limit for table and column names
constexpr std::uint8_t kOleCode = 0x0B;
constexpr std::int64_t kSystemFlags = -2147483646;  // 0x80000002 as a signed Long

std::uint8_t typeCode(Type t) {
    switch (t) {
        case Type::Boolean:
            return 0x01;
        case Type::Byte:
            return 0x02;
        case Type::Integer:
            return 0x03;
        case Type::Long:
            return 0x04;
        case Type::Double:
            return 0x07;
        case Type::DateTime:
            return 0x08;
        case Type::Text:
            return 0x0A;
        case Type::Memo:
            return 0x0C;
    }
    return 0;
}

std::uint16_t fixedSize(Type t) {
    switch (t) {
        case Type::Byte:
            return 1;
        case Type::Integer:
            return 2;
        case Type::Long:
            return 4;
        case Type::Double:
        case Type::DateTime:
            return 8;
        default:
            return 0;
    }
}

const char* typeName(Type t) {
    switch (t) {
        case Type::Boolean:
            return "Yes/No";
        case Type::Byte:
            return "Byte";
        case Type::Integer:
            return "Integer";
        case Type::Long:
            return "Long Integer";
        case Type::Double:
            return "Double";
        case Type::DateTime:
            return "Date/Time";
        case Type::Text:
            return "Text";
        case Type::Memo:
            return "Memo";
    }
    return "?";
}

const char* cellKind(const Cell& c) {
    static constexpr const char* kKinds[] = {"null",     "a Yes/No value", "an integer",
                                             "a number", "a date",         "a text"};
    return kKinds[c.index()];
}

bool isFixed(Type t) {
    return t != Type::Text && t != Type::Memo;
}

struct ColumnLayout {
    Column column;
    std::uint8_t code = 0;
    std::string storedName;  // in the file's encoding
    std::uint16_t number = 0;
    std::uint16_t varIndex = 0;
    std::uint16_t fixedOffset = 0;
};

struct TableState {
    std::string name;
    std::string storedName;
    bool system = false;
    std::uint32_t defPage = 0;
    std::vector<ColumnLayout> columns;
    std::uint16_t fixedBytes = 0;
    std::uint16_t varCount = 0;
    std::uint32_t rowCount = 0;
    std::vector<std::uint32_t> pages;  // data pages, ascending
    std::optional<RowPage> current;
    std::string properties;  // the catalog row's LvProp bytes; none when empty
};

// A memo value on its way into a row.
struct PendingMemo {
    std::size_t column = 0;
    std::vector<std::uint8_t> bytes;
    bool inline_ = true;
};

// RC4 keystream XOR, as page 0 masks part of its header with it.
void rc4Mask(std::uint8_t* data, std::size_t len, const std::array<std::uint8_t, 4>& key) {
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::size_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::size_t a = 0, b = 0;
    for (std::size_t n = 0; n < len; ++n) {
        a = (a + 1) & 0xFF;
        b = (b + s[a]) & 0xFF;
        std::swap(s[a], s[b]);
        data[n] ^= s[(s[a] + s[b]) & 0xFF];
    }
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

}  // namespace

struct Writer::Impl {
    Impl(const std::string& p, Format f) : layout(f), path(p) {
        tempPath = path + ".XXXXXX";
        fd = mkstemp(tempPath.data());
        if (fd < 0) {
            throw Error("cannot create a file beside " + path + ": " + std::strerror(errno));
        }
        fchmod(fd, 0644);
        if (!layout.jet4)
            cp932.emplace();
        addTableState("MSysObjects",
                      {{"Id", Type::Long},
                       {"ParentId", Type::Long},
                       {"Name", Type::Text, 128},
                       {"Type", Type::Integer},
                       {"Flags", Type::Long},
                       {"LvProp", Type::Memo}},
                      true, kCatalogPage);
        tables[0].columns.back().code = kOleCode;  // LvProp: long binary, the tables' properties
    }

    ~Impl() {
        if (fd >= 0)
            close(fd);
        if (!finished)
            unlink(tempPath.c_str());
    }

    Layout layout;
    std::string path;
    std::string tempPath;
    int fd = -1;
    bool finished = false;
    std::optional<Cp932Encoder> cp932;
    std::uint32_t nextPage = 3;  // 0: database page, 1: map rows, 2: catalog definition
    std::vector<TableState> tables;
    std::optional<RowPage> longValues;

    // --- text -------------------------------------------------------------------------------

    // The stored bytes of a text and its length as a Text column counts it.
    std::vector<std::uint8_t> encodeText(const std::string& utf8, std::size_t& length) {
        if (layout.jet4)
            return jet4TextBytes(utf8, length);
        const std::string bytes = cp932->encode(utf8);
        length = bytes.size();
        return {bytes.begin(), bytes.end()};
    }

    std::string storedName(const std::string& name, const std::string& what) {
        std::size_t length = 0;
        std::vector<std::uint8_t> bytes;
        try {
            bytes = encodeText(name, length);
        } catch (const std::invalid_argument& e) {
            throw Error(what + ": " + e.what());
        }
        length = utf8ToUtf16(name).size();  // names count characters in both formats
        if (name.empty() || length > kNameLimit) {
            throw Error(what + ": a name needs 1 to " + std::to_string(kNameLimit) + " characters");
        }
        return {bytes.begin(), bytes.end()};
    }

    // --- pages ------------------------------------------------------------------------------

    // Pages are finished out of order (a table's open page was numbered when it was started);
    // they wait here and go out sorted, runs of consecutive pages in one system call each.
    static constexpr std::size_t kPendingPages = 2048;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> pending;

    void writePage(std::uint32_t number, std::vector<std::uint8_t> bytes) {
        pending.emplace_back(number, std::move(bytes));
        if (pending.size() >= kPendingPages)
            writePending();
    }

    void writePending() {
        std::sort(pending.begin(), pending.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<iovec> run;
        std::uint32_t first = 0;
        auto writeRun = [&] {
            std::size_t done = 0, total = run.size() * layout.pageSize;
            std::size_t index = 0;
            while (done < total) {
                const int count = static_cast<int>(std::min<std::size_t>(run.size() - index, 1024));
                const ssize_t n =
                    pwritev(fd, run.data() + index, count,
                            static_cast<off_t>(first) * layout.pageSize + static_cast<off_t>(done));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    throw Error("cannot write " + path + ": " + std::strerror(errno));
                }
                done += static_cast<std::size_t>(n);
                // Skip the iovecs written in full; trim a partly written one.
                std::size_t skip = static_cast<std::size_t>(n);
                while (skip > 0 && index < run.size()) {
                    if (skip >= run[index].iov_len) {
                        skip -= run[index].iov_len;
                        ++index;
                    } else {
                        run[index].iov_base =
                            static_cast<std::uint8_t*>(run[index].iov_base) + skip;
                        run[index].iov_len -= skip;
                        skip = 0;
                    }
                }
            }
            run.clear();
        };
        for (auto& [number, bytes] : pending) {
            if (!run.empty() && number != first + run.size())
                writeRun();
            if (run.empty())
                first = number;
            run.push_back({bytes.data(), bytes.size()});
        }
        if (!run.empty())
            writeRun();
        pending.clear();
    }

    void flush(std::optional<RowPage>& page) {
        if (page) {
            writePage(page->number(), page->finish());
            page.reset();
        }
    }

    std::uint32_t addLongValueRow(const std::vector<std::uint8_t>& row) {
        if (!longValues || !longValues->fits(row.size())) {
            flush(longValues);
            longValues.emplace(layout, nextPage++, 0, true);
        }
        const std::uint32_t r = longValues->add(row.data(), row.size());
        return rowPointer(longValues->number(), r);
    }

    // Stores a memo out of line and returns its 12-byte field header.
    std::array<std::uint8_t, 12> storeLongValue(const std::vector<std::uint8_t>& data) {
        std::array<std::uint8_t, 12> header{};
        const auto len = static_cast<std::uint32_t>(data.size());
        if (data.size() <= layout.maxRow()) {
            put32(&header[0], len | 0x40000000u);
            put32(&header[4], addLongValueRow(data));
            return header;
        }
        // A chain: full pages of one row each, the remainder in the shared long-value page.
        const std::size_t chunk = layout.maxRow() - 4;
        const std::size_t full = data.size() / chunk;
        const std::size_t rest = data.size() % chunk;
        std::uint32_t restPointer = 0;
        if (rest) {
            std::vector<std::uint8_t> row(4 + rest, 0);
            std::memcpy(&row[4], data.data() + full * chunk, rest);
            restPointer = addLongValueRow(row);
        }
        const std::uint32_t first = nextPage;
        nextPage += static_cast<std::uint32_t>(full);
        std::vector<std::uint8_t> row(4 + chunk);
        for (std::size_t k = 0; k < full; ++k) {
            const auto page = static_cast<std::uint32_t>(first + k);
            put32(&row[0], k + 1 < full ? rowPointer(page + 1, 0) : restPointer);
            std::memcpy(&row[4], data.data() + k * chunk, chunk);
            RowPage p(layout, page, 0, true);
            p.add(row.data(), row.size());
            writePage(page, p.finish());
        }
        put32(&header[0], len);
        put32(&header[4], rowPointer(first, 0));
        return header;
    }

    // --- tables and rows ---------------------------------------------------------------------

    int addTableState(const std::string& name, const std::vector<Column>& columns, bool system,
                      std::uint32_t defPage) {
        const std::string what = "table " + quoted(name);
        TableState t;
        t.name = name;
        t.storedName = storedName(name, what);
        t.system = system;
        t.defPage = defPage;
        if (columns.empty())
            throw Error(what + ": a table needs at least one column");
        if (columns.size() > 255)
            throw Error(what + ": more than 255 columns");
        std::set<std::string> seen;
        for (const Column& c : columns) {
            const std::string cwhat = what + ", column " + quoted(c.name);
            ColumnLayout col;
            col.column = c;
            col.code = typeCode(c.type);
            col.storedName = storedName(c.name, cwhat);
            std::string folded = c.name;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; });
            if (!seen.insert(folded).second)
                throw Error(cwhat + ": the name is used twice");
            if (c.type == Type::Text && (c.size < 1 || c.size > 255)) {
                throw Error(cwhat + ": a Text column holds 1 to 255 characters, not " +
                            std::to_string(c.size));
            }
            col.number = static_cast<std::uint16_t>(t.columns.size());
            if (isFixed(c.type)) {
                col.fixedOffset = t.fixedBytes;
                t.fixedBytes = static_cast<std::uint16_t>(t.fixedBytes + fixedSize(c.type));
            } else {
                col.varIndex = t.varCount++;
            }
            t.columns.push_back(std::move(col));
        }
        if (definitionBytes(t).size() > layout.pageSize) {
            throw Error(what + ": the column names are too long for one definition page");
        }
        tables.push_back(std::move(t));
        return static_cast<int>(tables.size() - 1);
    }

    // Checks and encodes one row; writes its long values; returns the row's bytes.
    std::vector<std::uint8_t> encodeRow(TableState& t, const std::vector<Cell>& cells) {
        const std::string where =
            "table " + quoted(t.name) + ", row " + std::to_string(t.rowCount + 1);
        if (cells.size() != t.columns.size()) {
            throw Error(where + ": " + std::to_string(cells.size()) + " values for " +
                        std::to_string(t.columns.size()) + " columns");
        }
        std::vector<std::uint8_t> fixed(t.fixedBytes, 0);
        std::vector<std::uint8_t> mask((t.columns.size() + 7) / 8, 0);
        std::vector<std::vector<std::uint8_t>> var(t.varCount);
        std::vector<PendingMemo> memos;

        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const ColumnLayout& col = t.columns[i];
            const Cell& cell = cells[i];
            const Type type = col.column.type;
            auto fail = [&](const std::string& why) {
                throw Error(where + ", column " + quoted(col.column.name) + ": " + why);
            };
            auto wrongKind = [&] {
                fail(std::string("a ") + typeName(type) + " column cannot hold " + cellKind(cell));
            };
            if (std::holds_alternative<std::monostate>(cell))
                continue;
            auto setBit = [&] {
                mask[col.number / 8] |= static_cast<std::uint8_t>(1u << (col.number % 8));
            };
            std::uint8_t* at = fixed.data() + col.fixedOffset;
            switch (type) {
                case Type::Boolean:
                    if (!std::holds_alternative<bool>(cell))
                        wrongKind();
                    if (std::get<bool>(cell))
                        setBit();
                    break;
                case Type::Byte:
                case Type::Integer:
                case Type::Long: {
                    if (!std::holds_alternative<std::int64_t>(cell))
                        wrongKind();
                    const std::int64_t v = std::get<std::int64_t>(cell);
                    const std::int64_t lo = type == Type::Byte      ? 0
                                            : type == Type::Integer ? -32768
                                                                    : INT32_MIN;
                    const std::int64_t hi = type == Type::Byte      ? 255
                                            : type == Type::Integer ? 32767
                                                                    : INT32_MAX;
                    if (v < lo || v > hi) {
                        fail(std::to_string(v) + " is outside the " + typeName(type) + " range " +
                             std::to_string(lo) + " to " + std::to_string(hi));
                    }
                    const auto u = static_cast<std::uint32_t>(v);
                    if (type == Type::Byte) {
                        at[0] = static_cast<std::uint8_t>(u);
                    } else if (type == Type::Integer) {
                        put16(at, u);
                    } else {
                        put32(at, u);
                    }
                    setBit();
                    break;
                }
                case Type::Double:
                case Type::DateTime: {
                    double v = 0;
                    if (type == Type::DateTime && std::holds_alternative<Date>(cell)) {
                        v = std::get<Date>(cell).days;
                    } else if (type == Type::Double && std::holds_alternative<double>(cell)) {
                        v = std::get<double>(cell);
                    } else if (type == Type::Double && std::holds_alternative<std::int64_t>(cell)) {
                        v = static_cast<double>(std::get<std::int64_t>(cell));
                    } else {
                        wrongKind();
                    }
                    if (!std::isfinite(v))
                        fail("a number must be finite");
                    std::memcpy(at, &v, 8);  // little-endian IEEE 754, as Jet stores it
                    setBit();
                    break;
                }
                case Type::Text:
                case Type::Memo: {
                    if (!std::holds_alternative<std::string>(cell))
                        wrongKind();
                    std::size_t length = 0;
                    std::vector<std::uint8_t> bytes;
                    try {
                        if (col.code == kOleCode) {  // long binary: the bytes as given
                            const std::string& raw = std::get<std::string>(cell);
                            bytes.assign(raw.begin(), raw.end());
                        } else {
                            bytes = encodeText(std::get<std::string>(cell), length);
                        }
                    } catch (const std::invalid_argument& e) {
                        fail(e.what());
                    }
                    if (type == Type::Text && length > static_cast<std::size_t>(col.column.size)) {
                        fail("a text of " + std::to_string(length) +
                             (layout.jet4 ? " characters" : " bytes") +
                             " is longer than the column's " + std::to_string(col.column.size));
                    }
                    if (type == Type::Memo && bytes.size() >= kMemoLimit) {
                        fail("a memo of " + std::to_string(bytes.size()) +
                             " bytes reaches the limit of 16 MiB");
                    }
                    setBit();
                    if (type == Type::Memo) {
                        const bool small = bytes.size() <= layout.maxRow() / 4;
                        memos.push_back({col.varIndex, std::move(bytes), small});
                    } else {
                        var[col.varIndex] = std::move(bytes);
                    }
                    break;
                }
            }
        }

        // Memos stay in the row while the row fits; the biggest go out first.
        auto varBytes = [&] {
            std::size_t n = 0;
            for (const auto& v : var)
                n += v.size();
            for (const auto& m : memos)
                n += 12 + (m.inline_ ? m.bytes.size() : 0);
            return n;
        };
        std::sort(memos.begin(), memos.end(), [](const PendingMemo& a, const PendingMemo& b) {
            return a.bytes.size() > b.bytes.size();
        });
        for (auto& m : memos) {
            if (rowLength(t, varBytes()) <= layout.maxRow())
                break;
            m.inline_ = false;
        }
        if (rowLength(t, varBytes()) > layout.maxRow()) {
            throw Error(where + ": the row's values take " +
                        std::to_string(rowLength(t, varBytes())) + " bytes, more than the " +
                        std::to_string(layout.maxRow()) + " a page holds");
        }
        for (auto& m : memos) {
            std::vector<std::uint8_t> field(12, 0);
            if (m.inline_) {
                put32(&field[0], static_cast<std::uint32_t>(m.bytes.size()) | 0x80000000u);
                field.insert(field.end(), m.bytes.begin(), m.bytes.end());
            } else {
                const auto header = storeLongValue(m.bytes);
                std::copy(header.begin(), header.end(), field.begin());
            }
            var[m.column] = std::move(field);
        }
        return assembleRow(t, fixed, var, mask);
    }

    // Jet3 stores one-byte variable offsets plus a table of 256-byte jumps. Readers take the
    // table's length from the row length, (length - 1) / 256 entries, the last of which may be a
    // dummy (0xFF) past the data; this finds the count that agrees with the length it makes.
    static std::size_t jumpEntries(std::size_t end, std::size_t trailer) {
        const std::size_t base = end + trailer;
        for (std::size_t j = (base - 1) / 256; j <= (base - 1) / 256 + 2; ++j) {
            if ((base + j - 1) / 256 == j)
                return j;
        }
        return (base - 1) / 256 + 1;  // not reached for rows that fit a page
    }

    std::size_t rowLength(const TableState& t, std::size_t varBytes) const {
        const std::size_t maskBytes = (t.columns.size() + 7) / 8;
        if (layout.jet4) {
            return 2 + t.fixedBytes + varBytes + (t.varCount ? 2u * (t.varCount + 1) + 2 : 0) +
                   maskBytes;
        }
        const std::size_t end = 1 + t.fixedBytes + varBytes;
        if (!t.varCount)
            return end + maskBytes;
        const std::size_t trailer = t.varCount + 1u + 1 + maskBytes;
        return end + trailer + jumpEntries(end, trailer);
    }

    std::vector<std::uint8_t> assembleRow(const TableState& t,
                                          const std::vector<std::uint8_t>& fixed,
                                          const std::vector<std::vector<std::uint8_t>>& var,
                                          const std::vector<std::uint8_t>& mask) const {
        std::vector<std::uint8_t> row;
        row.reserve(layout.pageSize);
        const std::size_t countBytes = layout.jet4 ? 2 : 1;
        row.resize(countBytes);
        row[0] = static_cast<std::uint8_t>(t.columns.size());
        if (layout.jet4)
            row[1] = 0;
        row.insert(row.end(), fixed.begin(), fixed.end());
        std::vector<std::size_t> offsets;
        for (const auto& v : var) {
            offsets.push_back(row.size());
            row.insert(row.end(), v.begin(), v.end());
        }
        offsets.push_back(row.size());  // end of the variable data
        if (t.varCount) {
            const std::size_t end = row.size();
            if (layout.jet4) {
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

    void addRow(int handle, const std::vector<Cell>& cells) {
        if (finished)
            throw Error("the database " + path + " is already finished");
        if (handle < 1 || static_cast<std::size_t>(handle) >= tables.size()) {
            throw Error("no table with handle " + std::to_string(handle));
        }
        insert(tables[static_cast<std::size_t>(handle)], cells);
    }

    void insert(TableState& t, const std::vector<Cell>& cells) {
        const std::vector<std::uint8_t> row = encodeRow(t, cells);
        if (!t.current || !t.current->fits(row.size())) {
            flush(t.current);
            t.current.emplace(layout, nextPage++, t.defPage, false);
            t.pages.push_back(t.current->number());
        }
        t.current->add(row.data(), row.size());
        ++t.rowCount;
    }

    // --- finishing --------------------------------------------------------------------------

    // The usage map row of a table: type 0 (a bitmap inside the row) when small, else type 1
    // (pointers to bitmap pages, each covering a fixed range of page numbers).
    std::vector<std::uint8_t> usageMap(const TableState& t) {
        std::vector<std::uint8_t> map;
        const std::uint32_t first = t.pages.empty() ? 0 : t.pages.front();
        const std::uint32_t last = t.pages.empty() ? 0 : t.pages.back();
        const std::size_t bitmapBytes = t.pages.empty() ? 0 : (last - first) / 8 + 1;
        if (bitmapBytes <= 256) {
            map.assign(5 + bitmapBytes, 0);
            put32(&map[1], first);
            for (std::uint32_t p : t.pages)
                map[5 + (p - first) / 8] |= static_cast<std::uint8_t>(1u << ((p - first) % 8));
            return map;
        }
        const std::uint32_t span = (layout.pageSize - 4) * 8;
        std::map<std::uint32_t, std::vector<std::uint8_t>> bitmaps;
        for (std::uint32_t p : t.pages) {
            auto& bits = bitmaps[p / span];
            if (bits.empty()) {
                bits.assign(layout.pageSize, 0);
                bits[0] = 0x05;
                bits[1] = 0x01;
            }
            bits[4 + (p % span) / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
        }
        map.assign(1 + 4 * (last / span + 1), 0);
        map[0] = 0x01;
        for (const auto& [index, bits] : bitmaps) {
            const std::uint32_t page = nextPage++;
            writePage(page, bits);
            put32(&map[1 + 4 * index], page);
        }
        return map;
    }

    std::vector<std::uint8_t> definitionBytes(const TableState& t,
                                              std::uint32_t mapPointer = 0) const {
        const bool j4 = layout.jet4;
        const std::size_t entrySize = j4 ? 25 : 18;
        std::vector<std::uint8_t> d(j4 ? 63 : 43, 0);
        d[0] = 0x02;
        d[1] = 0x01;
        if (!j4) {
            d[2] = 'V';
            d[3] = 'C';
        }
        const std::size_t rowsAt = j4 ? 16 : 12, typeAt = j4 ? 40 : 20;
        put32(&d[rowsAt], t.rowCount);
        d[typeAt] = t.system ? 0x53 : 0x4E;
        const auto ncols = static_cast<std::uint32_t>(t.columns.size());
        put16(&d[typeAt + 1], ncols);
        put16(&d[typeAt + 3], t.varCount);
        put16(&d[typeAt + 5], ncols);
        // index counts stay 0; the usage map and the free-space map name the same row
        put32(&d[typeAt + 15], mapPointer);
        put32(&d[typeAt + 19], mapPointer);
        for (const ColumnLayout& c : t.columns) {
            std::vector<std::uint8_t> e(entrySize, 0);
            const bool fixed = isFixed(c.column.type);
            const bool text = c.column.type == Type::Text || c.column.type == Type::Memo;
            std::uint32_t size = fixedSize(c.column.type);
            if (c.column.type == Type::Boolean)
                size = 1;
            if (c.column.type == Type::Text)
                size = static_cast<std::uint32_t>(c.column.size) * (j4 ? 2 : 1);
            e[0] = c.code;
            const std::uint8_t flags = static_cast<std::uint8_t>((fixed ? 0x01 : 0x00) | 0x02);
            if (j4) {
                put16(&e[5], c.number);
                put16(&e[7], c.varIndex);
                put16(&e[9], c.number);
                if (text)
                    put16(&e[11], 0x409);  // General sort order
                e[15] = flags;
                put16(&e[21], c.fixedOffset);
                put16(&e[23], size);
            } else {
                put16(&e[1], c.number);
                put16(&e[3], c.varIndex);
                put16(&e[5], c.number);
                if (text) {
                    put16(&e[7], 0x411);  // Japanese sort order
                    put16(&e[9], 932);    // code page
                }
                e[13] = flags;
                put16(&e[14], c.fixedOffset);
                put16(&e[16], size);
            }
            d.insert(d.end(), e.begin(), e.end());
        }
        for (const ColumnLayout& c : t.columns) {
            const auto len = static_cast<std::uint32_t>(c.storedName.size());
            d.push_back(static_cast<std::uint8_t>(len));
            if (j4)
                d.push_back(static_cast<std::uint8_t>(len >> 8));
            d.insert(d.end(), c.storedName.begin(), c.storedName.end());
        }
        if (j4) {
            d.push_back(0xFF);  // no per-column long-value maps
            d.push_back(0xFF);
        }
        put32(&d[8], static_cast<std::uint32_t>(d.size() - 8));
        if (j4 && d.size() <= layout.pageSize) {
            put16(&d[2], static_cast<std::uint32_t>(layout.pageSize - d.size() - 8));
        }
        return d;
    }

    std::vector<std::uint8_t> databasePage() const {
        std::vector<std::uint8_t> p(layout.pageSize, 0);
        p[1] = 0x01;
        std::memcpy(&p[4], "Standard Jet DB", 15);
        p[0x14] = layout.jet4 ? 0x01 : 0x00;
        put16(&p[0x3C], 932);
        put32(&p[0x3E], 0);  // no page encryption
        if (layout.jet4) {
            put32(&p[0x6E], 0x409);
        } else {
            put16(&p[0x3A], 0x411);
        }
        rc4Mask(&p[0x18], layout.jet4 ? 128 : 126, {0xC7, 0xDA, 0x39, 0x6B});
        return p;
    }

    void finish() {
        if (finished)
            return;
        TableState& catalog = tables[0];
        for (std::size_t i = 1; i < tables.size(); ++i) {
            insert(catalog, {static_cast<std::int64_t>(tables[i].defPage), std::int64_t{0x0F000001},
                             tables[i].name, std::int64_t{1}, std::int64_t{0},
                             tables[i].properties.empty() ? Cell{} : Cell{tables[i].properties}});
        }
        insert(catalog, {std::int64_t{kCatalogPage}, std::int64_t{0x0F000001}, catalog.name,
                         std::int64_t{1}, kSystemFlags, std::monostate{}});
        for (TableState& t : tables)
            flush(t.current);
        flush(longValues);

        std::optional<RowPage> mapPage(std::in_place, layout, kMapPage, 0, false);
        std::vector<std::uint32_t> mapPointers;
        for (const TableState& t : tables) {
            const std::vector<std::uint8_t> map = usageMap(t);
            if (!mapPage->fits(map.size())) {
                flush(mapPage);
                mapPage.emplace(layout, nextPage++, 0, false);
            }
            mapPointers.push_back(
                rowPointer(mapPage->number(), mapPage->add(map.data(), map.size())));
        }
        flush(mapPage);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            std::vector<std::uint8_t> def = definitionBytes(tables[i], mapPointers[i]);
            def.resize(layout.pageSize, 0);
            writePage(tables[i].defPage, def);
        }
        writePage(0, databasePage());
        writePending();
        if (fsync(fd) != 0 || close(fd) != 0) {
            fd = -1;
            throw Error("cannot write " + path + ": " + std::strerror(errno));
        }
        fd = -1;
        if (std::rename(tempPath.c_str(), path.c_str()) != 0) {
            throw Error("cannot create " + path + ": " + std::strerror(errno));
        }
        finished = true;
    }
};

Writer::Writer(const std::string& path, Format format)
    : impl_(std::make_unique<Impl>(path, format)) {}

Writer::~Writer() = default;

int Writer::addTable(const std::string& name, const std::vector<Column>& columns) {
    if (impl_->finished)
        throw Error("the database " + impl_->path + " is already finished");
    for (const TableState& t : impl_->tables) {
        std::string a = t.name, b = name;
        auto fold = [](std::string& s) {
            for (char& c : s)
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        fold(a);
        fold(b);
        if (a == b)
            throw Error("table " + quoted(name) + ": the name is used twice");
    }
    const std::uint32_t page = impl_->nextPage;
    const int handle = impl_->addTableState(name, columns, false, page);
    impl_->nextPage++;
    return handle;
}

void Writer::setProperties(int table, const std::string& bytes) {
    impl_->tables.at(static_cast<std::size_t>(table)).properties = bytes;
}

void Writer::addRow(int table, const std::vector<Cell>& row) {
    impl_->addRow(table, row);
}

void Writer::finish() {
    impl_->finish();
}

std::uint64_t Writer::bytesWritten() const {
    return static_cast<std::uint64_t>(impl_->nextPage) * impl_->layout.pageSize;
}

void writeDatabase(const Database& db, const std::string& path) {
    Writer w(path, db.format);
    std::vector<int> handles;
    for (const Table& t : db.tables)
        handles.push_back(w.addTable(t.name, t.columns));
    for (std::size_t i = 0; i < db.tables.size(); ++i)
        if (!db.tables[i].properties.empty())
            w.setProperties(handles[i], db.tables[i].properties);
    for (std::size_t i = 0; i < db.tables.size(); ++i) {
        for (const auto& row : db.tables[i].rows)
            w.addRow(handles[i], row);
    }
    w.finish();
}

}  // namespace jet
