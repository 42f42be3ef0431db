#include "store/mdb/page_rows.h"

#include <algorithm>

#include "store/mdb/bytes.h"
#include "store/mdb/page_stream.h"

namespace store::mdb {

namespace {

constexpr unsigned kOffsetMask = 0x1FFF;
constexpr unsigned kSkippedSlot = 0x4000;  // deleted, or the old place of a moved row
constexpr unsigned kMaxSlot = 1000;        // libmdb reads no slot beyond

}  // namespace

PageRows::Layout::Layout(MdbHandle* mdb, const MdbTableDef* def) {
    const int countSize = IS_JET3(mdb) ? 1 : 2;
    fixedEnds.push_back(0);
    if (def->columns) {
        for (guint i = 0; i < def->columns->len; ++i) {
            const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(def->columns, i));
            Column c;
            c.number = col->col_num;
            c.fixed = col->is_fixed != 0;
            c.size = col->col_size;
            if (c.fixed) {
                c.fixedOrdinal = static_cast<unsigned>(fixedEnds.size() - 1);
                c.fixedStart = col->fixed_offset + countSize;
                fixedEnds.push_back(std::max(
                    fixedEnds.back(), static_cast<unsigned>(c.fixedStart + std::max(c.size, 0))));
            } else {
                c.varIndex = static_cast<unsigned>(col->var_col_num);
                varIndexes.push_back(c.varIndex);
            }
            columns.push_back(c);
        }
    }
    std::sort(varIndexes.begin(), varIndexes.end());
    varIndexes.erase(std::unique(varIndexes.begin(), varIndexes.end()), varIndexes.end());
}

PageRows::PageRows(MdbHandle* mdb, MdbTableDef* def, std::shared_ptr<const Layout> layout,
                   PageFile* file)
    : mdb_(mdb),
      def_(def),
      jet3_(IS_JET3(mdb)),
      pageSize_(static_cast<int>(mdb->fmt->pg_size)),
      rowCountAt_(static_cast<int>(mdb->fmt->row_count_offset)),
      layout_(std::move(layout)),
      file_(mdb->f->db_key == 0 ? file : nullptr) {
    // mdb_read_row takes no row of a table without columns.
    if (def_->num_cols == 0 || !def_->columns)
        ended_ = true;
    mdb_rewind_table(def_);
}

bool PageRows::next() {
    if (ended_)
        return false;
    if (!started_) {
        started_ = true;
        def_->cur_pg_num = 1;
        def_->cur_row = 0;
        if (!nextDataPage()) {
            ended_ = true;
            return false;
        }
        slots_ = le16(mdb_->pg_buf + rowCountAt_);
        nextSlot_ = 0;
    }
    for (;;) {
        if (nextSlot_ >= slots_) {
            if (!nextDataPage()) {
                ended_ = true;
                return false;
            }
            slots_ = le16(mdb_->pg_buf + rowCountAt_);
            nextSlot_ = 0;
        }
        page_ = readPage_;
        if (take(nextSlot_++))
            return true;
    }
}

// mdb_read_next_dpg: the next page the usage map lists that is a data page of this table, into
// libmdb's page buffer; def's current page moves on as libmdb moves it (in its fallback, a scan
// of every page from the current one, to one past the page read: the rows' places name the
// page read).
bool PageRows::nextDataPage() {
    const auto owner = static_cast<std::uint32_t>(def_->entry->table_pg);
    const auto isOurs = [&] {
        const unsigned char* p = mdb_->pg_buf;
        return p[0] == MDB_PAGE_DATA && le32(p + 4) == owner;
    };
    for (;;) {
        const std::int64_t next = nextMappedPage();
        if (next < 0)
            break;  // a map libmdb cannot read: its fallback below
        if (next == 0 || static_cast<std::uint32_t>(next) == def_->cur_phys_pg)
            return false;
        if (!readPage(static_cast<std::uint32_t>(next)))
            return false;
        def_->cur_phys_pg = static_cast<std::uint32_t>(next);
        readPage_ = def_->cur_phys_pg;
        if (isOurs())
            return true;
    }
    do {
        readPage_ = def_->cur_phys_pg++;
        if (!readPage(readPage_))
            return false;
    } while (!isOurs());
    return true;
}

// mdb_read_pg: the page into libmdb's buffer, unless it holds it already; through our own
// stream, one pread in place of its seeks and stdio read.
bool PageRows::readPage(std::uint32_t page) {
    if (!file_)
        return mdb_read_pg(mdb_, page) != 0;
    if (page != 0 && mdb_->cur_pg == page)
        return true;
    const bool read =
        readWholePage(*file_, page, static_cast<std::size_t>(pageSize_), mdb_->pg_buf);
    mdb_->cur_pg = read ? page : 0;  // a page that failed is read again, not taken as held
    mdb_->cur_pos = 0;
    return read;
}

// mdb_map_find_next from the current page: the next page the map marks, 0 when none, -1 when
// the map cannot be read.
std::int64_t PageRows::nextMappedPage() {
    const unsigned char* map = def_->usage_map;
    const auto mapSize = static_cast<unsigned>(def_->map_sz);
    if (!map || mapSize == 0)
        return 0;  // refused before any pass (checkTableDefinition); libmdb would crash
    if (map[0] != 1)
        return mdb_map_find_next(mdb_, def_->usage_map, mapSize, def_->cur_phys_pg);
    const std::uint32_t bits = (static_cast<std::uint32_t>(pageSize_) - 4) * 8;
    const std::uint32_t mapPages = (mapSize - 1) / 4;
    std::uint32_t index = (def_->cur_phys_pg + 1) / bits;
    std::uint32_t offset = (def_->cur_phys_pg + 1) % bits;
    for (; index < mapPages; ++index) {
        const std::uint32_t mapPage = le32(map + index * 4 + 1);
        if (mapPage == 0)
            continue;  // the offset holds for the next one, as in libmdb
        if (mapPage_.empty() || mapPageNumber_ != mapPage) {
            if (mdb_read_alt_pg(mdb_, mapPage) != mdb_->fmt->pg_size)
                return -1;
            mapPage_.assign(mdb_->alt_pg_buf, mdb_->alt_pg_buf + pageSize_);
            mapPageNumber_ = mapPage;
        }
        const unsigned char* bitmap = mapPage_.data() + 4;
        for (std::uint32_t i = offset; i < bits; ++i) {
            if (i % 8 == 0 && bitmap[i / 8] == 0) {
                i += 7;  // a byte of pages not the table's
                continue;
            }
            if (bitmap[i / 8] & (1u << (i % 8)))
                return static_cast<std::int32_t>(index * bits + i);
        }
        offset = 0;
    }
    return 0;
}

bool PageRows::readAt(RowLocation location) {
    if (def_->num_cols == 0 || !def_->columns)
        return false;
    if (location.page == 0 || !readPage(location.page))
        return false;
    const unsigned char* p = mdb_->pg_buf;
    if (p[0] != MDB_PAGE_DATA || static_cast<unsigned long>(le32(p + 4)) != def_->entry->table_pg)
        return false;
    if (location.row >= le16(p + rowCountAt_))
        return false;
    page_ = location.page;
    return take(location.row);
}

// The slot as mdb_read_row takes it (mdb_find_row, then the flags, then mdb_crack_row).
bool PageRows::take(unsigned slot) {
    slot_ = slot;
    rowStart_ = 0;
    rowSize_ = 0;
    maskBytes_ = 0;
    maskColumns_ = 0;
    if (slot > kMaxSlot)
        return false;
    const unsigned char* p = mdb_->pg_buf;
    const unsigned startWord = le16(p + rowCountAt_ + 2 + slot * 2);
    const unsigned start = startWord & kOffsetMask;
    const unsigned next = slot == 0 ? static_cast<unsigned>(pageSize_)
                                    : le16(p + rowCountAt_ + slot * 2) & kOffsetMask;
    if (start >= static_cast<unsigned>(pageSize_) || start > next ||
        next > static_cast<unsigned>(pageSize_) || next == start)
        return false;
    if (startWord & kSkippedSlot)
        return false;
    // Jet4's column count takes two bytes: of a row in the page's last byte libmdb would read
    // one past its page buffer.
    if (!jet3_ && start + 2 > static_cast<unsigned>(pageSize_))
        return false;
    rowStart_ = static_cast<int>(start);
    rowSize_ = static_cast<int>(next - start);
    if (!crack())
        return false;
    // The null mask as the cursor reads it: only when it leaves room for the column count.
    const unsigned columns = jet3_ ? p[start] : le16(p + start);
    const unsigned bytes = (columns + 7) / 8;
    if (static_cast<int>(bytes) < rowSize_ - 1) {
        maskColumns_ = columns;
        maskBytes_ = bytes;
        maskStart_ = static_cast<int>(rowEnd_) - static_cast<int>(bytes) + 1;
    }
    return true;
}

// mdb_crack_row's reading of the row's layout and its checks: the null mask, the variable
// offsets, and every column's value inside the row. Unsigned arithmetic as libmdb's.
bool PageRows::crack() {
    const unsigned char* p = mdb_->pg_buf;
    const auto rowStart = static_cast<unsigned>(rowStart_);
    const auto rowSize = static_cast<unsigned>(rowSize_);
    rowEnd_ = rowStart + rowSize - 1;
    const unsigned columns = jet3_ ? p[rowStart] : le16(p + rowStart);
    maskSize_ = (columns + 7) / 8;
    if (maskSize_ + (jet3_ ? 0u : 1u) >= rowEnd_)
        return false;
    varCount_ = 0;
    if (def_->num_var_cols > 0) {
        if (jet3_) {
            varCount_ = p[rowEnd_ - maskSize_];
            const unsigned rowLen = rowEnd_ - rowStart + 1;
            unsigned jumps = (rowLen - 1) / 256;
            const unsigned colPtr = rowEnd_ - maskSize_ - jumps - 1;
            if ((colPtr - rowStart - varCount_) / 256 < jumps)
                --jumps;  // the last jump is a dummy
            if (maskSize_ + jumps + 1 > rowEnd_)
                return false;
            if (colPtr >= static_cast<unsigned>(pageSize_) || colPtr < varCount_)
                return false;
            unsigned used = 0;
            for (unsigned i = 0; i <= varCount_; ++i) {
                while (used < jumps && i == p[rowEnd_ - maskSize_ - used - 1])
                    ++used;
                jet3Offsets_[i] = p[colPtr - i] + used * 256;
            }
        } else {
            varCount_ = le16(p + rowEnd_ - maskSize_ - 1);
            if (maskSize_ + 3 + varCount_ * 2 + 2 > rowEnd_)
                return false;
        }
    }
    fixedCount_ = columns - varCount_;
    // The fixed columns the row holds, then the variable ones, each inside the row.
    const std::size_t fixedHeld = std::min<std::size_t>(fixedCount_, layout_->fixedEnds.size() - 1);
    if (layout_->fixedEnds[fixedHeld] > rowSize)
        return false;
    for (unsigned v : layout_->varIndexes) {
        if (v >= varCount_)
            break;
        if (varOffset(v + 1) > rowSize)
            return false;
    }
    return true;
}

unsigned PageRows::varOffset(unsigned i) const {
    if (jet3_)
        return jet3Offsets_[i];
    return le16(mdb_->pg_buf + rowEnd_ - maskSize_ - 3 - i * 2);
}

RowField PageRows::field(std::size_t column) const {
    const Column& c = layout_->columns[column];
    RowField f;
    if (!held(c))
        return f;
    if (c.fixed) {
        f.start = rowStart_ + c.fixedStart;
        f.length = c.size;
    } else {
        const unsigned first = varOffset(c.varIndex);
        f.start = rowStart_ + static_cast<int>(first);
        f.length = static_cast<int>(varOffset(c.varIndex + 1) - first);
    }
    if (f.length == 0)
        f.start = 0;  // as libmdb notes an empty value
    return f;
}

bool PageRows::maskBit(int number) const {
    if (number < 0 || static_cast<unsigned>(number) >= maskColumns_ ||
        static_cast<unsigned>(number / 8) >= maskBytes_)
        return false;
    return (mdb_->pg_buf[maskStart_ + number / 8] >> (number % 8)) & 1;
}

}  // namespace store::mdb
