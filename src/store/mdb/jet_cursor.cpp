#include "store/mdb/jet_cursor.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "store/errors.h"
#include "store/mdb/bytes.h"
#include "store/mdb/jet_checks.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/jet_table.h"
#include "store/mdb/long_value.h"
#include "store/mdb/long_value_pages.h"
#include "store/mdb/page_stream.h"
#include "store/mdb/text_decode.h"

namespace store::mdb {

namespace {

// A Jet decimal: sign byte (0x80 negative), then four 32-bit little-endian words, most
// significant first; the scale comes from the column.
double numericValue(const unsigned char* p, int scale) {
    double v = 0;
    for (int w = 0; w < 4; ++w)
        v = v * 4294967296.0 + static_cast<double>(le32(p + 1 + w * 4));
    for (int i = 0; i < scale; ++i)
        v /= 10;
    return (p[0] & 0x80) ? -v : v;
}

std::string guidText(const unsigned char* p) {
    static const char hex[] = "0123456789ABCDEF";
    // Data1, Data2 and Data3 are little-endian; the last eight bytes are in order.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string s = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += hex[p[order[i]] >> 4];
        s += hex[p[order[i]] & 0xF];
    }
    return s + "}";
}

// A long value's rows decoded into text as each is read.
LongValuePiece piecesInto(std::optional<Jet4Pieces>& text) {
    return [&text](const unsigned char* bytes, std::size_t n, std::size_t total) {
        if (!text)
            text.emplace(total);
        text->add(bytes, n);
    };
}

}  // namespace

JetCursor::JetCursor(JetTable& table)
    : table_(table),
      mdb_(table.file_.handle()),
      rows_(mdb_, table.def_.get(), table.layout_, table.file_.pageFile()) {}

JetCursor::JetCursor(JetTable& table, std::span<const RowLocation> locations, std::size_t keyColumn,
                     std::int64_t key)
    : table_(table),
      mdb_(table.file_.handle()),
      rows_(mdb_, table.def_.get(), table.layout_, table.file_.pageFile()),
      located_(true),
      locations_(locations),
      keyColumn_(keyColumn),
      key_(key) {}

JetCursor::JetCursor(JetTable& table, std::span<const RowLocation> locations, std::size_t keyColumn,
                     std::int64_t key, std::span<const MemoPlace> places, std::size_t placesColumn)
    : JetCursor(table, locations, keyColumn, key) {
    if (places.size() == locations_.size()) {
        places_ = places;
        placesColumn_ = placesColumn;
    }
}

bool JetCursor::next() {
    if (located_) {
        if (misplaced_ || nextLocation_ >= locations_.size())
            return false;
        const std::size_t at = nextLocation_++;
        place_ = nullptr;
        if (!places_.empty() && places_[at].kind != MemoPlace::Kind::Unknown) {
            place_ = &places_[at];
            return true;
        }
        if (!readAt(locations_[at])) {
            misplaced_ = true;
            mdb_->cur_pg = 0;  // the page buffer may hold anything now
            return false;
        }
        return true;
    }
    return rows_.next();
}

RowLocation JetCursor::location() const {
    return place_ ? locations_[nextLocation_ - 1] : rows_.location();
}

bool JetCursor::rowRead() {
    if (!place_)
        return !misplaced_;
    place_ = nullptr;
    if (!readAt(locations_[nextLocation_ - 1])) {
        misplaced_ = true;
        mdb_->cur_pg = 0;
        return false;
    }
    return true;
}

MemoPlace JetCursor::memoPlace(std::size_t column) const {
    const JetColumn& jc = table_.columns_.at(column);
    if (jc.column->col_type != MDB_MEMO || !canReadLongValuesFromPages(mdb_))
        return {};
    if (!rows_.present(column))
        return {MemoPlace::Kind::Null};
    const RowField field = rows_.field(column);
    if (field.start < 0 || field.length < 0 || field.start > table_.file_.pageSize() - field.length)
        return {};  // damaged: reported when the row itself is read
    MemoHeader h;
    try {
        h = memoHeader(rows_.page() + field.start, field.length);
    } catch (const JetDamage&) {
        return {};
    }
    if (!h.held)
        return {MemoPlace::Kind::Stored, h.word, h.pgRow};
    const auto inPage = static_cast<std::uint64_t>(
        reinterpret_cast<const unsigned char*>(h.bytes.data()) - rows_.page());
    const std::uint64_t at =
        std::uint64_t{location().page} * static_cast<std::uint64_t>(table_.file_.pageSize()) +
        inPage;
    if (at + h.bytes.size() > std::min<std::uint64_t>(table_.file_.fileSize(), UINT32_MAX) ||
        !table_.file_.pageFile())
        return {};
    return {MemoPlace::Kind::InRow, static_cast<std::uint32_t>(h.bytes.size()),
            static_cast<std::uint32_t>(at)};
}

// The row as the full pass would take it from its page, and then the key it was indexed under.
bool JetCursor::readAt(RowLocation location) {
    if (!rows_.readAt(location))
        return false;
    try {
        const Value v = value(keyColumn_);
        return v.isInteger() && v.toInteger() == key_;
    } catch (const EDBEngineError&) {
        return false;  // damage is reported by the full pass that follows
    }
}

bool JetCursor::present(std::size_t column) {
    return rowRead() && rows_.present(column);
}

// The value's bytes on the page, once they are known to lie inside it and to be long enough
// for the column's type; nullptr for a fixed column the row does not hold.
const unsigned char* JetCursor::valueBytes(const JetColumn& jc, RowField field) const {
    const int start = field.start;
    const int len = field.length;
    if (start < 0 || len < 0 || start > table_.file_.pageSize() - len)
        damagedValue(jc, "a value lies outside its page");
    const int need = fixedSize(jc.column->col_type);
    if (need > 0) {
        if (len == 0)
            return nullptr;  // a row written before the column existed
        if (len < need)
            damagedValue(jc, "a value is shorter than its type");
    }
    return rows_.page() + start;
}

std::optional<std::int64_t> JetCursor::integer(std::size_t index) {
    if (place_ && index == keyColumn_)
        return key_;
    if (!rowRead())
        return std::nullopt;
    const JetColumn& jc = table_.columns_.at(index);
    const MdbColumn* col = jc.column;
    if (!rows_.present(index))
        return std::nullopt;
    const unsigned char* p = valueBytes(jc, rows_.field(index));
    if (!p)
        return std::nullopt;
    switch (col->col_type) {
        case MDB_BYTE:
            return static_cast<std::int64_t>(p[0]);
        case MDB_INT:
            return static_cast<std::int64_t>(static_cast<std::int16_t>(le16(p)));
        case MDB_LONGINT:
            return static_cast<std::int64_t>(static_cast<std::int32_t>(le32(p)));
        default:
            return std::nullopt;
    }
}

Value JetCursor::value(std::size_t index) {
    if (place_) {
        if (index == keyColumn_)
            return Value(key_);
        if (index == placesColumn_)
            return placedMemo(index);
    }
    if (!rowRead())
        return Value();
    const JetColumn& jc = table_.columns_.at(index);
    const MdbColumn* col = jc.column;
    const bool has = rows_.present(index);
    if (col->col_type == MDB_BOOL)
        return Value(has);
    if (!has)
        return Value();
    const RowField field = rows_.field(index);
    const unsigned char* p = valueBytes(jc, field);
    if (!p)
        return Value();
    const auto len = static_cast<std::size_t>(field.length);
    switch (col->col_type) {
        case MDB_BYTE:
            return Value(static_cast<std::int64_t>(p[0]));
        case MDB_INT:
            return Value(static_cast<std::int64_t>(static_cast<std::int16_t>(le16(p))));
        case MDB_LONGINT:
            return Value(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(p))));
        case MDB_FLOAT:
            return Value(static_cast<double>(leSingle(p)));
        case MDB_DOUBLE:
            return Value(leDouble(p));
        case MDB_MONEY:
            return Value(static_cast<double>(static_cast<std::int64_t>(le64(p))) / 10000.0);
        case MDB_NUMERIC:
            return Value(numericValue(p, col->col_scale));
        case MDB_DATETIME:
            return Value(DateTime{leDouble(p)});
        case MDB_REPID:
            return Value(guidText(p));
        case MDB_TEXT:
            return Value(table_.file_.decodeText(p, len));
        case MDB_MEMO:
            return len == 0 ? Value(std::string()) : memo(jc, field);
        default:
            return Value();
    }
}

Value JetCursor::memo(const JetColumn& jc, RowField field) {
    // The long-value readers take the value's place from the column, as libmdb's fetch leaves it.
    jc.column->cur_value_start = field.start;
    jc.column->cur_value_len = field.length;
    // Our own reading gives the bytes where they lie, decoded before the next page is read;
    // Jet4 text a row at a time as each is read.
    std::string gathered;
    std::string_view bytes;
    try {
        if (canReadLongValuesFromPages(mdb_) && !table_.file_.isJet3()) {
            std::optional<Jet4Pieces> text;
            readLongValueFromPages(mdb_, jc.column, table_.file_.fileSize(), piecesInto(text));
            return Value(text ? text->finish() : std::string());
        }
        if (canReadLongValuesFromPages(mdb_)) {
            bytes = readLongValueFromPages(mdb_, jc.column, table_.file_.fileSize());
        } else {
            gathered = readLongValue(mdb_, jc.column);
            bytes = gathered;
        }
    } catch (const JetDamage& e) {
        damagedValue(jc, e.what());
    }
    static const unsigned char kNone = 0;  // an empty value's bytes lie nowhere
    const auto* from =
        bytes.empty() ? &kNone : reinterpret_cast<const unsigned char*>(bytes.data());
    return Value(table_.file_.decodeText(from, bytes.size()));
}

// The current row's memo value from where the index noted it, its row not read.
Value JetCursor::placedMemo(std::size_t index) {
    if (place_->kind == MemoPlace::Kind::Null)
        return Value();
    std::string_view bytes;
    if (place_->kind == MemoPlace::Kind::InRow) {
        thread_local std::string held;
        held.resize(place_->word);
        if (readFromFile(*table_.file_.pageFile(), place_->at, held.data(), held.size()) !=
            static_cast<long>(held.size()))
            return rowRead() ? value(index) : Value();
        bytes = held;
    } else {
        try {
            if (!table_.file_.isJet3()) {
                std::optional<Jet4Pieces> text;
                readStoredLongValue(mdb_, place_->word, place_->at, table_.file_.fileSize(),
                                    piecesInto(text));
                return Value(text ? text->finish() : std::string());
            }
            bytes = readStoredLongValue(mdb_, place_->word, place_->at, table_.file_.fileSize());
        } catch (const JetDamage&) {
            // Read from the row itself, which reports the damage or finds the row moved.
            return rowRead() ? value(index) : Value();
        }
    }
    static const unsigned char kNone = 0;
    const auto* from =
        bytes.empty() ? &kNone : reinterpret_cast<const unsigned char*>(bytes.data());
    return Value(table_.file_.decodeText(from, bytes.size()));
}

void JetCursor::damagedValue(const JetColumn& jc, const std::string& what) const {
    table_.file_.damaged("in column '" + jc.name + "' of table '" + table_.name_ + "', " + what);
}

}  // namespace store::mdb
