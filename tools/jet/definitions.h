#pragma once

// What describes the tables rather than holding their rows: each table's definition page, its
// usage map (which pages hold its rows) and the database page 0.
#include <cstdint>
#include <string>
#include <vector>

#include "jet/jet_writer.h"
#include "jet/page.h"
#include "jet/page_output.h"
#include "jet/table_state.h"
#include "jet/text_encoding.h"

namespace jet {

// A table laid out from its columns, checked: names of 1 to 64 characters in the file's
// encoding, no column name twice, Text sizes 1 to 255, at most 255 columns, a definition that
// fits one page. Throws jet::Error naming the table and column.
TableState layOutTable(const Layout& layout, StoredText& text, const std::string& name,
                       const std::vector<Column>& columns, bool system, std::uint32_t defPage);

// The table definition, pointing at the usage map row mapPointer (page << 8 | row).
std::vector<std::uint8_t> definitionBytes(const Layout& layout, const TableState& t,
                                          std::uint32_t mapPointer = 0);

// The usage map row of a table: type 0 (a bitmap inside the row) when small, else type 1
// (pointers to bitmap pages, each covering a fixed range of page numbers, written to out).
std::vector<std::uint8_t> usageMap(const Layout& layout, const TableState& t, PageOutput& out);

// Page 0: the format, the code page and sort order, its header masked as Jet masks it.
std::vector<std::uint8_t> databasePage(const Layout& layout);

}  // namespace jet
