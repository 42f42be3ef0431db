// The Jet writer: rows are encoded (row_encoder) and packed into data pages as they arrive; long
// memo values go to long-value pages; the catalog (MSysObjects), usage maps, table definitions
// and the database page 0 (definitions) are written by finish(), once every page number is
// known; every page goes out through the page output.
#include "jet/jet_writer.h"

#include <algorithm>
#include <optional>

#include "jet/definitions.h"
#include "jet/page.h"
#include "jet/page_output.h"
#include "jet/row_encoder.h"
#include "jet/table_state.h"
#include "jet/text_encoding.h"
#include "store/ascii.h"

namespace jet {

namespace {
constexpr std::int64_t kSystemFlags = -2147483646;  // 0x80000002 as a signed Long

// The message for a file that would grow past its limit.
std::string limitMessage(const std::string& path, Format format, std::uint64_t maxBytes) {
    const std::string where = path + ": the file would grow past ";
    // Only a limit equal to the format's own is explained by what Access can hold; a lower one
    // came from the caller.
    if (maxBytes == fileLimit(format)) {
        return where +
               (format == Format::Jet4 ? "2 GB, the most a Jet4 (Access 2000)"
                                       : "1 GB, the most a Jet3 (Access 97)") +
               " database holds (" + std::to_string(maxBytes) + " bytes)";
    }
    return where + "the limit of " + std::to_string(maxBytes) + " bytes set for it";
}

}  // namespace

std::uint64_t fileLimit(Format format) {
    return format == Format::Jet4 ? std::uint64_t{1} << 31 : std::uint64_t{1} << 30;
}

// Holds the state behind Writer. Members are constructed in declaration order and later ones use
// earlier ones: out needs layout, longValues needs out, and rows needs text and longValues.
// Reordering them would hand out unconstructed objects.
struct Writer::Impl {
    Impl(const std::string& p, Format f, std::uint64_t maxBytes)
        : layout(f),
          out(p, layout.pageSize, kFirstFreePage,
              static_cast<std::uint32_t>(maxBytes / layout.pageSize), limitMessage(p, f, maxBytes)),
          text(f),
          longValues(layout, out),
          rows(layout, text, longValues) {
        // The catalog takes index 0 in tables, so handles returned by addTable start at 1.
        tables.push_back(layOutTable(layout, text, "MSysObjects",
                                     {{"Id", Type::Long},
                                      {"ParentId", Type::Long},
                                      {"Name", Type::Text, 128},
                                      {"Type", Type::Integer},
                                      {"Flags", Type::Long},
                                      {"LvProp", Type::Memo}},
                                     true, kCatalogPage));
        // Type has no value for long binary, so the column is declared as Memo and only its stored
        // code is replaced; column.type remains Memo.
        tables[0].columns.back().code = kOleCode;  // LvProp: long binary, the tables' properties
    }

    Layout layout;
    PageOutput out;
    StoredText text;
    LongValueStore longValues;
    RowEncoder rows;
    std::vector<TableState> tables;

    bool finished() const { return out.committed(); }

    // Clearing the optional makes the next insert start a new page, and makes a second flush do
    // nothing.
    void flush(std::optional<RowPage>& page) {
        if (page) {
            out.write(page->number(), page->finish());
            page.reset();
        }
    }

    void addRow(int handle, const std::vector<Cell>& cells) {
        if (finished())
            throw Error("the database " + out.path() + " is already finished");
        // Handle 0 is refused because it is the catalog, whose rows are added by finish(). The
        // sign is tested before the cast, which would turn -1 into a huge index.
        if (handle < 1 || static_cast<std::size_t>(handle) >= tables.size()) {
            throw Error("no table with handle " + std::to_string(handle));
        }
        insert(tables[static_cast<std::size_t>(handle)], cells);
    }

    void insert(TableState& t, const std::vector<Cell>& cells) {
        // Encoding comes first because the row's size decides whether it fits. If it throws, this
        // function has not yet changed the table's page list or row count.
        const std::vector<std::uint8_t> row = rows.encode(t, cells);
        // Each table fills a page of its own, so rows for different tables can arrive interleaved
        // without sharing a data page.
        if (!t.current || !t.current->fits(row.size())) {
            flush(t.current);
            t.current.emplace(layout, out.allocate(), t.defPage, false);
            t.pages.push_back(t.current->number());
        }
        t.current->add(row.data(), row.size());
        ++t.rowCount;
    }

    // The order follows the dependencies: catalog rows are inserted while the catalog can still
    // grow, usage maps need the complete page lists, and definitions need the map pointers. After
    // a successful commit a further call returns at once.
    void finish() {
        if (finished())
            return;
        TableState& catalog = tables[0];
        // Starts at 1 because the catalog's own row follows separately, with the system flags.
        for (std::size_t i = 1; i < tables.size(); ++i) {
            insert(catalog, {static_cast<std::int64_t>(tables[i].defPage), std::int64_t{0x0F000001},
                             tables[i].name, std::int64_t{1}, std::int64_t{0},
                             tables[i].properties.empty() ? Cell{} : Cell{tables[i].properties}});
        }
        insert(catalog, {std::int64_t{kCatalogPage}, std::int64_t{0x0F000001}, catalog.name,
                         std::int64_t{1}, kSystemFlags, std::monostate{}});
        for (TableState& t : tables)
            flush(t.current);
        longValues.flush();

        // Usage map rows of several tables share a page. The first uses the reserved kMapPage, and
        // further pages are allocated when one is full.
        std::optional<RowPage> mapPage(std::in_place, layout, kMapPage, 0, false);
        std::vector<std::uint32_t> mapPointers;
        for (const TableState& t : tables) {
            const std::vector<std::uint8_t> map = usageMap(layout, t, out);
            if (!mapPage->fits(map.size())) {
                flush(mapPage);
                mapPage.emplace(layout, out.allocate(), 0, false);
            }
            // Pushed in table order, so that mapPointers[i] belongs to tables[i] in the loop
            // below.
            mapPointers.push_back(
                rowPointer(mapPage->number(), mapPage->add(map.data(), map.size())));
        }
        flush(mapPage);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            std::vector<std::uint8_t> def = definitionBytes(layout, tables[i], mapPointers[i]);
            def.resize(layout.pageSize, 0);
            out.write(tables[i].defPage, def);
        }
        out.write(0, databasePage(layout));
        out.commit();
    }
};

// A maxBytes of 0 selects the format's limit, and a larger value is cut down to it: 2^31 for a
// Jet3 file becomes 2^30.
Writer::Writer(const std::string& path, Format format, std::uint64_t maxBytes)
    : impl_(std::make_unique<Impl>(
          path, format,
          maxBytes == 0 ? fileLimit(format) : std::min(maxBytes, fileLimit(format)))) {}

// Defined here because unique_ptr can delete an Impl only where that type is complete.
Writer::~Writer() = default;

int Writer::addTable(const std::string& name, const std::vector<Column>& columns) {
    if (impl_->finished())
        throw Error("the database " + impl_->out.path() + " is already finished");
    // The list includes the catalog, so a table named MSysObjects is refused as well.
    for (const TableState& t : impl_->tables) {
        if (store::ascii::equalsIgnoringCase(t.name, name))
            throw Error("table " + quoted(name) + ": the name is used twice");
    }
    // The page number is read first and allocated only after layOutTable succeeds, so a rejected
    // table uses up no page. This relies on allocate() handing out the number pageCount() gave,
    // with no other allocation in between.
    const std::uint32_t page = impl_->out.pageCount();
    impl_->tables.push_back(layOutTable(impl_->layout, impl_->text, name, columns, false, page));
    impl_->out.allocate();
    return static_cast<int>(impl_->tables.size() - 1);
}

void Writer::setProperties(int table, const std::string& bytes) {
    // The bytes are only kept here; finish() puts them into the table's catalog row, so they must
    // be set before it runs.
    impl_->tables.at(static_cast<std::size_t>(table)).properties = bytes;
}

void Writer::addRow(int table, const std::vector<Cell>& row) {
    impl_->addRow(table, row);
}

void Writer::finish() {
    impl_->finish();
}

// Pages count from their allocation, so the figure includes those still being filled in memory.
std::uint64_t Writer::bytesWritten() const {
    return static_cast<std::uint64_t>(impl_->out.pageCount()) * impl_->layout.pageSize;
}

// All tables are declared before the first row is added, and handles[i] matches db.tables[i]. If a
// call throws, w is destroyed without a finished file.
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
