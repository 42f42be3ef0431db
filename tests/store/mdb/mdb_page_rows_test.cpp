// The file driver reads a table's rows off its data pages with its own code: every row
// mdb_fetch_row gives, at the same place, each value where libmdb's mdb_crack_row finds it, and
// no other row. Checked against libmdb itself on every table of Jet4 and Jet3 stores (and of the
// real Access file nwind.mdb), as written and with their data pages edited by hand: deleted
// rows, rows moved away and moved here, rows holding fewer columns than the table, and row
// bytes overwritten at random (the layouts libmdb takes or refuses).
#include <gtest/gtest.h>

#include <glib.h>
#include <mdbtools.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "jet/jet_writer.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/jet_table.h"
#include "store/mdb/key_pass.h"
#include "store/mdb/page_rows.h"
#include "support/fixtures.h"
#include "support/mdb_file.h"

namespace {

using store::mdb::PageRows;
using store::mdb::RowLocation;

// One row as a reader gives it: its place, and per column whether the null mask marks it
// present (-1 where libmdb would read a bit beyond the row's mask) and where its value lies.
struct SeenRow {
    std::uint32_t page = 0;
    unsigned slot = 0;
    std::vector<int> present;
    std::vector<std::pair<int, int>> fields;  // start, length; only for present values
    bool operator==(const SeenRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SeenRow& r) {
    out << "page " << r.page << " slot " << r.slot << " present";
    for (int p : r.present)
        out << ' ' << p;
    out << " fields";
    for (const auto& [s, l] : r.fields)
        out << ' ' << s << '+' << l;
    return out;
}

using store::mdb::MdbClose;
using store::mdb::TableDefFree;

MdbColumn* columnAt(MdbTableDef* def, unsigned i) {
    return static_cast<MdbColumn*>(g_ptr_array_index(def->columns, i));
}

// Whether each column of the row libmdb just fetched is null as mdb_crack_row says (the column
// not held by the row, or its null mask bit clear), with -1 where its bit lies beyond the row's
// column count or the mask leaves no room for that count: libmdb then reads a byte past the
// mask, where the driver takes the column to have no value.
std::vector<int> presenceOfFetched(MdbHandle* mdb, MdbTableDef* def) {
    int start = 0;
    size_t len = 0;
    std::vector<int> present(def->num_cols, -1);
    if (mdb_find_row(mdb, static_cast<int>(def->cur_row - 1), &start, &len) != 0)
        return present;
    start &= 0x1FFF;
    std::vector<MdbField> fields(def->num_cols);
    if (mdb_crack_row(def, start, len, fields.data()) < 0) {
        ADD_FAILURE() << "libmdb gave a row it cannot crack";
        return present;
    }
    const unsigned char* p = mdb->pg_buf;
    const unsigned columns = IS_JET3(mdb) ? p[start] : (p[start] | p[start + 1] << 8);
    const unsigned bytes = (columns + 7) / 8;
    for (unsigned i = 0; i < def->num_cols; ++i) {
        const MdbColumn* col = columnAt(def, static_cast<unsigned>(fields[i].colnum));
        if (static_cast<int>(bytes) < static_cast<int>(len) - 1 &&
            static_cast<unsigned>(col->col_num) < columns)
            present[i] = fields[i].is_null ? 0 : 1;
    }
    return present;
}

std::vector<SeenRow> libmdbRows(MdbHandle* mdb, MdbTableDef* def) {
    std::vector<SeenRow> rows;
    mdb_rewind_table(def);
    while (mdb_fetch_row(def)) {
        // The page libmdb read (its current page is one further in its fallback scan).
        SeenRow r{static_cast<std::uint32_t>(mdb->cur_pg),
                  def->cur_row - 1,
                  presenceOfFetched(mdb, def),
                  {}};
        for (unsigned i = 0; i < def->num_cols; ++i) {
            const MdbColumn* col = columnAt(def, i);
            if (col->col_type == MDB_BOOL) {
                // libmdb's length of a Yes/No column is its null flag.
                if (r.present[i] >= 0) {
                    EXPECT_EQ(r.present[i] == 1, col->cur_value_len == 0) << col->name;
                }
            } else if (r.present[i] == 1) {
                r.fields.emplace_back(col->cur_value_start, col->cur_value_len);
            }
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

SeenRow seen(const PageRows& rows, MdbTableDef* def) {
    SeenRow r{rows.location().page, rows.location().row, {}, {}};
    for (unsigned i = 0; i < def->num_cols; ++i) {
        const bool present = rows.present(i);
        r.present.push_back(present ? 1 : 0);
        if (present && columnAt(def, i)->col_type != MDB_BOOL)
            r.fields.emplace_back(rows.field(i).start, rows.field(i).length);
    }
    return r;
}

// Where libmdb reads a bit beyond the mask the driver reads none: compare what both read.
void alignUnknownBits(const std::vector<SeenRow>& theirs, std::vector<SeenRow>& ours) {
    for (std::size_t i = 0; i < theirs.size() && i < ours.size(); ++i)
        for (std::size_t c = 0; c < theirs[i].present.size() && c < ours[i].present.size(); ++c)
            if (theirs[i].present[c] == -1 && ours[i].present[c] == 0)
                ours[i].present[c] = -1;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

jet::Database sampleDatabase(jet::Format format, bool spread = false) {
    using jet::Type;
    jet::Database db;
    db.format = format;
    jet::Table mail{"Mail",
                    {{"Flag", Type::Boolean},
                     {"Kind", Type::Byte},
                     {"Small", Type::Integer},
                     {"DataNo", Type::Long},
                     {"Score", Type::Double},
                     {"When", Type::DateTime},
                     {"Code", Type::Text, 8},
                     {"Title", Type::Text, 255},
                     {"Body", Type::Memo},
                     {"Seen", Type::Boolean}},
                    {}};
    for (int i = 0; i < 700; ++i) {
        std::vector<jet::Cell> row;
        const auto maybe = [&](int k, jet::Cell c) { return i % k == 0 ? jet::Cell{} : c; };
        row.push_back(i % 3 == 0);
        row.push_back(maybe(5, std::int64_t{i % 256}));
        row.push_back(maybe(7, std::int64_t{i * 37 % 30000 - 15000}));
        row.push_back(std::int64_t{i + 1});
        row.push_back(maybe(4, i * 0.25));
        row.push_back(maybe(6, jet::makeDate(2020, 1 + i % 12, 1 + i % 28, i % 24)));
        row.push_back(maybe(9, std::string(static_cast<std::size_t>(i % 9), 'c')));
        // Titles of every length up to the column's, ASCII and Japanese: Jet3 rows past 256
        // bytes carry a jump table.
        const std::size_t len = static_cast<std::size_t>(i * 13 % 256);
        row.push_back(
            maybe(11, i % 2 ? std::string(len, 't') : std::string(len / 6, 'x') + "件名"));
        // Memos empty, inline, in one long-value row and in a chain.
        const std::size_t body = i % 10 == 0 ? 9000 : (i % 4 == 0 ? 2500 : i % 50);
        row.push_back(maybe(8, std::string(body, static_cast<char>('a' + i % 26))));
        row.push_back(i % 2 == 0);
        mail.rows.push_back(std::move(row));
    }
    db.tables.push_back(std::move(mail));
    jet::Table narrow{"Narrow", {{"Id", Type::Long}, {"Name", Type::Text, 20}}, {}};
    for (int i = 0; i < 400; ++i)
        narrow.rows.push_back(
            {std::int64_t{(i - 200) * 100003},
             i % 3 ? jet::Cell{std::string("n") + std::to_string(i)} : jet::Cell{}});
    db.tables.push_back(std::move(narrow));
    jet::Table fixed{
        "FixedOnly", {{"A", Type::Long}, {"B", Type::Double}, {"C", Type::Boolean}}, {}};
    for (int i = 0; i < 300; ++i)
        fixed.rows.push_back(
            {i % 4 ? jet::Cell{std::int64_t{i}} : jet::Cell{}, double(i), i % 2 == 1});
    db.tables.push_back(std::move(fixed));
    db.tables.push_back(jet::Table{"Empty", {{"Id", Type::Long}, {"Note", Type::Text, 50}}, {}});
    if (spread) {
        // Data pages between long-value pages over more than 2048 pages: a usage map of type 1,
        // its bitmaps on pages of their own.
        // Long values enough between data pages that whole bytes of the map's bitmap are empty,
        // and rows wide enough that data pages fall at every place of its bytes.
        jet::Table t{"Spread", {{"Id", Type::Long}, {"Pad", Type::Text}, {"Text", Type::Memo}}, {}};
        for (int i = 0; i < 1500; ++i)
            t.rows.push_back(
                {std::int64_t{i}, std::string(120 + i % 50, 'p'), std::string(9000 + i % 7, 's')});
        db.tables.push_back(std::move(t));
    }
    return db;
}

enum class Edit { None, Flags, FewerColumns, Random };

struct Case {
    std::string name;
    std::string source;  // "jet4", "jet3" or a file of tests/data
    Edit edit;
    unsigned seed = 0;
    bool spread = false;  // with a table whose usage map is of type 1
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class PageRowsAsLibmdb : public ::testing::TestWithParam<Case> {};

// The table definition pages of the user tables, whose data pages the edits touch.
std::set<std::uint32_t> userTablePages(MdbHandle* mdb) {
    std::set<std::uint32_t> pages;
    for (guint i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (mdb_is_user_table(e))
            pages.insert(static_cast<std::uint32_t>(e->table_pg));
    }
    return pages;
}

void editPages(std::string& file, bool jet3, const std::set<std::uint32_t>& owners, Edit edit,
               unsigned seed) {
    const std::size_t pageSize = jet3 ? 2048 : 4096;
    const std::size_t rco = jet3 ? 8 : 12;
    auto* b = reinterpret_cast<unsigned char*>(file.data());
    std::mt19937 random(seed);
    for (std::size_t at = pageSize; at + pageSize <= file.size(); at += pageSize) {
        unsigned char* p = b + at;
        const std::uint32_t owner = p[4] | p[5] << 8 | p[6] << 16 | std::uint32_t{p[7]} << 24;
        if (p[0] != 1 || std::string_view(reinterpret_cast<char*>(p + 4), 4) == "LVAL" ||
            !owners.count(owner))
            continue;
        const unsigned slots = p[rco] | p[rco + 1] << 8;
        for (unsigned s = 0; s < slots && s < 1000; ++s) {
            unsigned char* entry = p + rco + 2 + s * 2;
            const unsigned start = (entry[0] | entry[1] << 8) & 0x1FFF;
            if (edit == Edit::Flags) {
                if (s % 7 == 3)
                    entry[1] |= 0xC0;  // deleted
                else if (s % 11 == 5)
                    entry[1] |= 0x40;  // moved away, a pointer left behind
                else if (s % 13 == 2)
                    entry[1] |= 0x80;  // moved here from another page
            } else if (edit == Edit::FewerColumns && s % 3 == 1 && start < pageSize) {
                // One column fewer, the null mask keeping its size.
                unsigned columns = jet3 ? p[start] : (p[start] | p[start + 1] << 8);
                if (columns % 8 != 1) {
                    --columns;
                    p[start] = static_cast<unsigned char>(columns & 0xFF);
                    if (!jet3)
                        p[start + 1] = static_cast<unsigned char>(columns >> 8);
                }
            } else if (edit == Edit::Random && random() % 4 == 0) {
                if (random() % 8 == 0)
                    entry[1] ^= static_cast<unsigned char>(0x40 << (random() % 2));
                const unsigned next = s == 0 ? pageSize : (entry[-2] | entry[-1] << 8) & 0x1FFF;
                if (start >= next || next > pageSize)
                    continue;
                // Bytes of the row itself: its counts, offsets, null mask or values.
                for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n; ++k) {
                    const unsigned at = random() % 3 == 0
                                            ? start + random() % 2
                                            : next - 1 - random() % std::min(12u, next - start);
                    if (at >= start && at < next)
                        p[at] = static_cast<unsigned char>(random());
                }
            }
        }
    }
}

TEST_P(PageRowsAsLibmdb, SameRowsAndValuesAsMdbFetchRow) {
    const Case& c = GetParam();
    testsupport::TempDir tmp;
    std::string bytes;
    if (c.source == "jet4" || c.source == "jet3") {
        jet::writeDatabase(
            sampleDatabase(c.source == "jet3" ? jet::Format::Jet3 : jet::Format::Jet4, c.spread),
            tmp.file("written.mdb"));
        bytes = readBytes(tmp.file("written.mdb"));
    } else {
        bytes = readBytes(testsupport::testData(c.source));
    }
    ASSERT_FALSE(bytes.empty());
    const std::string path = tmp.file("store.mdb");
    const auto write = [&] {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    write();
    {
        std::unique_ptr<MdbHandle, MdbClose> clean(mdb_open(path.c_str(), MDB_NOFLAGS));
        ASSERT_TRUE(clean && mdb_read_catalog(clean.get(), MDB_TABLE));
        editPages(bytes, IS_JET3(clean.get()), userTablePages(clean.get()), c.edit, c.seed);
    }
    write();

    std::unique_ptr<MdbHandle, MdbClose> mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
    ASSERT_TRUE(mdb && mdb_read_catalog(mdb.get(), MDB_TABLE));
    std::size_t tables = 0;
    std::size_t rowsSeen = 0;
    bool mapOfPages = false;
    for (guint t = 0; t < mdb->num_catalog; ++t) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, t));
        if (entry->object_type != MDB_TABLE)
            continue;
        std::unique_ptr<MdbTableDef, TableDefFree> def(mdb_read_table(entry));
        if (!def || !mdb_read_columns(def.get()) || !def->usage_map)
            continue;
        SCOPED_TRACE(entry->object_name);
        ++tables;
        mapOfPages = mapOfPages || def->usage_map[0] == 1;
        const std::vector<SeenRow> theirs = libmdbRows(mdb.get(), def.get());
        if (c.edit == Edit::None && mdb_is_user_table(entry)) {
            EXPECT_EQ(theirs.size(), def->num_rows);
        }

        std::vector<SeenRow> ours;
        PageRows rows(mdb.get(), def.get());
        while (rows.next())
            ours.push_back(seen(rows, def.get()));
        alignUnknownBits(theirs, ours);
        ASSERT_EQ(ours.size(), theirs.size());
        for (std::size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], theirs[i]) << "row " << i;
        rowsSeen += ours.size();

        // Each row again by its place, last first, as a row index leads to it.
        PageRows at(mdb.get(), def.get());
        for (std::size_t i = theirs.size(); i-- > 0;) {
            ASSERT_TRUE(
                at.readAt(RowLocation{theirs[i].page, static_cast<std::uint16_t>(theirs[i].slot)}));
            std::vector<SeenRow> one{seen(at, def.get())};
            alignUnknownBits({theirs[i]}, one);
            ASSERT_EQ(one[0], theirs[i]);
        }
    }
    EXPECT_GE(tables, 2u);
    EXPECT_GT(rowsSeen, 0u);
    EXPECT_EQ(mapOfPages, c.spread);
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const char* source : {"jet4", "jet3"}) {
        const std::string s = source;
        all.push_back({s + "_AsWritten", s, Edit::None});
        all.push_back({s + "_DeletedAndMovedRows", s, Edit::Flags});
        all.push_back({s + "_MapOfPages", s, Edit::None, 0, true});
        all.push_back({s + "_MapOfPagesRowBytesOverwritten", s, Edit::Random, 99, true});
        all.push_back({s + "_RowsWithFewerColumns", s, Edit::FewerColumns});
        for (unsigned seed = 1; seed <= 12; ++seed)
            all.push_back(
                {s + "_RowBytesOverwritten" + std::to_string(seed), s, Edit::Random, seed});
    }
    all.push_back({"nwind_AsAccessWroteIt", "nwind.mdb", Edit::None});
    all.push_back({"nwind_DeletedAndMovedRows", "nwind.mdb", Edit::Flags});
    all.push_back({"nwind_RowsWithFewerColumns", "nwind.mdb", Edit::FewerColumns});
    for (unsigned seed = 1; seed <= 4; ++seed)
        all.push_back(
            {"nwind_RowBytesOverwritten" + std::to_string(seed), "nwind.mdb", Edit::Random, seed});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Stores, PageRowsAsLibmdb, ::testing::ValuesIn(cases()), caseName);

}  // namespace

namespace {

// The values the driver's cursor decodes, against libmdb's own reading of the same rows (their
// stored bytes, memos whole); and the one-column pass a row index is built from, against the
// cursor's rows.
class CursorAsLibmdb : public ::testing::TestWithParam<std::string> {};

// nwind.mdb's text: code page 1252.
std::string cp1252Text(const std::string& bytes) {
    gsize written = 0;
    gchar* utf8 = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "CP1252",
                            nullptr, &written, nullptr);
    if (!utf8)
        return "(not code page 1252)";
    std::string out(utf8, written);
    g_free(utf8);
    return out;
}

// The bytes libmdb gives for a number or date the cursor decoded; empty for other types.
std::string storedBytes(const store::Value& v, int type) {
    std::string b;
    const auto put = [&](std::uint64_t x, int n) {
        for (int i = 0; i < n; ++i)
            b += static_cast<char>((x >> (8 * i)) & 0xFF);
    };
    switch (type) {
        case MDB_BYTE:
            put(static_cast<std::uint64_t>(v.toInteger()), 1);
            break;
        case MDB_INT:
            put(static_cast<std::uint64_t>(v.toInteger()), 2);
            break;
        case MDB_LONGINT:
            put(static_cast<std::uint64_t>(v.toInteger()), 4);
            break;
        case MDB_DOUBLE:
        case MDB_DATETIME: {
            const double d = v.isDateTime() ? v.toDateTime().days : v.toDouble();
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, sizeof d);
            put(bits, 8);
            break;
        }
        default:
            break;
    }
    return b;
}

TEST_P(CursorAsLibmdb, SameValuesAndKeys) {
    testsupport::TempDir tmp;
    std::string path = tmp.file("store.mdb");
    if (GetParam() == "nwind.mdb")
        path = testsupport::testData("nwind.mdb");
    else
        jet::writeDatabase(
            sampleDatabase(GetParam() == "jet3" ? jet::Format::Jet3 : jet::Format::Jet4), path);
    testsupport::MdbFile theirs(path);
    store::mdb::JetFile file(path, path);
    for (const std::string& name : theirs.userTables()) {
        SCOPED_TRACE(name);
        const testsupport::MdbTableContents expected = theirs.read(name);
        store::mdb::JetTable& table = file.table(name);
        const bool jet3 = file.isJet3();
        std::vector<std::pair<std::int64_t, RowLocation>> cursorKeys;
        const auto keyColumn = [&]() -> std::optional<std::size_t> {
            for (std::size_t c = 0; c < table.columns().size(); ++c)
                if (table.columns()[c].type == store::FieldType::Integer)
                    return c;
            return std::nullopt;
        }();
        auto rows = table.scan();
        std::size_t n = 0;
        for (; rows->next(); ++n) {
            ASSERT_LT(n, expected.rows.size());
            for (std::size_t c = 0; c < table.columns().size(); ++c) {
                SCOPED_TRACE(table.columns()[c].name + " of row " + std::to_string(n));
                const store::Value v = rows->value(c);
                const std::optional<std::string>& e = expected.rows[n][c];
                const int type = expected.types[c];
                if (type == MDB_BOOL) {
                    EXPECT_EQ(v.isBool() && v.toBool(), *e == "\x01");
                } else if (!e) {
                    EXPECT_TRUE(v.isNull() || (v.isText() && v.toText().empty()));
                } else if (type == MDB_TEXT || type == MDB_MEMO) {
                    ASSERT_TRUE(v.isText());
                    EXPECT_EQ(v.toText(), !jet3                  ? testsupport::jet4Text(*e)
                                          : GetParam() == "jet3" ? testsupport::cp932Text(*e)
                                                                 : cp1252Text(*e));
                } else if (!storedBytes(v, type).empty()) {
                    EXPECT_EQ(storedBytes(v, type), *e);
                } else if (store::mdb::fieldTypeOf(type) != store::FieldType::Unknown) {
                    EXPECT_FALSE(v.isNull());  // binary and OLE values are not decoded
                }
            }
            if (keyColumn) {
                const store::Value k = rows->value(*keyColumn);
                if (k.isInteger())
                    cursorKeys.emplace_back(k.toInteger(), rows->location());
            }
        }
        EXPECT_EQ(n, expected.rows.size());
        if (keyColumn) {
            std::vector<std::pair<std::int64_t, RowLocation>> passKeys;
            store::mdb::forEachIntegerKey(table, *keyColumn, [&](std::int64_t k, RowLocation at) {
                passKeys.emplace_back(k, at);
                return true;
            });
            EXPECT_EQ(passKeys, cursorKeys);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, CursorAsLibmdb, ::testing::Values("jet4", "jet3", "nwind.mdb"),
                         [](const auto& info) {
                             std::string s = info.param;
                             return s.substr(0, s.find('.'));
                         });

}  // namespace
