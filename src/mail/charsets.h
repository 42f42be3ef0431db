#pragma once

// Bytes of a named charset to UTF-8, with the Microsoft readings of the Japanese charsets: CP932
// for Shift_JIS, ISO-2022-JP read through CP932 so that the NEC and IBM extension characters
// (①, ㈱, Ⅲ, ～) survive, EUC-JP through EUC-JP-MS.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mail {

struct Converted {
    std::string text;         // UTF-8; each byte sequence the charset does not define is U+FFFD
    std::size_t invalid = 0;  // how many such sequences there were
};

// nullopt when the charset is unknown. "" and "us-ascii" read ASCII and detect the rest.
std::optional<Converted> convertToUtf8(std::string_view bytes, std::string_view charset);

// The Japanese charset an undeclared 8-bit text is in: "UTF-8" when the bytes are valid UTF-8,
// else "EUC-JP" or "CP932" by the byte pairs each allows (half-width katakana are single bytes
// in CP932, so EUC-JP read as CP932 shows as a run of them); "CP932" when in doubt.
std::string detectCharset(std::string_view bytes);

// ISO-2022-JP: each JIS X 0208 code mapped to its Shift_JIS pair and read as CP932; ESC ( I
// half-width katakana and ESC ( J Roman as well. Line breaks return to ASCII.
Converted iso2022jpToUtf8(std::string_view bytes);

// UTF-8 to code page 932; nullopt when a character has no code page 932 form.
std::optional<std::string> utf8ToCp932(std::string_view utf8);

bool isAscii(std::string_view bytes);
// The bytes with each sequence that is not UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

}  // namespace mail
