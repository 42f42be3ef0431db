#pragma once

#include <string>
#include <string_view>

namespace store::odbc {

// UTF-16 as unixODBC's SQLWCHAR holds it (16-bit units, surrogate pairs outside the BMP).
using Utf16 = std::u16string;

// Converts UTF-8 to UTF-16; malformed bytes become U+FFFD.
Utf16 toUtf16(std::string_view utf8);
// Converts UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);

}  // namespace store::odbc
