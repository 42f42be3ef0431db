/*
 * Gives the ODBC code its own names for the store's UTF-8 and UTF-16 conversions.
 */
#include "store/odbc/utf16.h"

#include "store/unicode.h"

namespace store::odbc {

Utf16 toUtf16(std::string_view utf8) {
    return utf8ToUtf16(utf8);
}

std::string toUtf8(std::u16string_view utf16) {
    return utf16ToUtf8(utf16);
}

}  // namespace store::odbc
