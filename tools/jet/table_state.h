#pragma once

// A table as the writer builds it: its columns laid out in the row (fixed offsets, variable
// indexes), its data pages so far and the page it is filling. Shared by the row encoder and the
// definitions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/jet_writer.h"
#include "jet/page.h"

namespace jet {

inline constexpr std::uint32_t kCatalogPage = 2;    // readers look for MSysObjects' definition here
inline constexpr std::uint32_t kMapPage = 1;        // the first page of usage-map rows
inline constexpr std::uint32_t kFirstFreePage = 3;  // 0: database page, 1: map rows, 2: catalog
inline constexpr std::uint8_t kOleCode = 0x0B;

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

// The column type's code in a table definition.
std::uint8_t typeCode(Type t);
// The bytes of a fixed-size type in a row (0 for Yes/No, whose value is its null bit, and for
// the variable types).
std::uint16_t fixedSize(Type t);
// The type's name as Access shows it, for messages.
const char* typeName(Type t);
bool isFixed(Type t);

std::string quoted(const std::string& s);

}  // namespace jet
