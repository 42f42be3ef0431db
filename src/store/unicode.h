#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 and UTF-16 conversions shared by the registry reader and both drivers. Anything that is
// not a character (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD, never dropped.
namespace store {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Writes the UTF-8 form of a code point at `out` and returns the end; surrogates and values
// past U+10FFFF are written as U+FFFD. Room for four bytes is the caller's.
char* putUtf8(char* out, char32_t cp);
void appendUtf8(std::string& out, char32_t cp);

// Decodes the UTF-8 sequence at s[i] and advances i past it; a broken sequence gives one U+FFFD
// for its lead byte and the continuation bytes that follow it.
char32_t decodeUtf8(std::string_view s, std::size_t& i);
void appendUtf16(std::u16string& out, char32_t cp);

std::string utf16ToUtf8(std::u16string_view utf16);
std::u16string utf8ToUtf16(std::string_view utf8);

}  // namespace store
