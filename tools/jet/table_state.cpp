/*
 * Holds the per-type facts that the row encoder and table definitions share: file code, size in a
 * row, display name and whether a type is fixed. The functions keep no state, and a new type needs
 * an entry in each switch that should not use its fallback.
 */
#include "jet/table_state.h"

namespace jet {

// The long binary code kOleCode is not among the results, so a column of that kind must have its
// code set elsewhere.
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

bool isFixed(Type t) {
    // Yes/No counts as fixed although fixedSize() gives it no bytes.
    return t != Type::Text && t != Type::Memo;
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

}  // namespace jet
