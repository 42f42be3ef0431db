/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Each direction decodes a character
 * from its input and hands it to the append function of the other encoding. Lone UTF-16 surrogates
 * pass through the decoding loop unchanged and are replaced in putUtf8().
 */
#include "store/unicode.h"

namespace store {

// The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82 AC.
char* putUtf8(char* out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacementCharacter;
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    char buffer[4];
    out.append(buffer, putUtf8(buffer, cp));
}

// Needs i below s.size(). It moves i by at least one byte even on broken input, so a loop over a
// text always ends.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t len = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF8)
        len = 0;
    char32_t cp = len == 4 ? lead & 0x07u : len == 3 ? lead & 0x0Fu : lead & 0x1Fu;
    // A sequence cut short counts as one broken character with its continuation bytes.
    std::size_t k = 1;
    // Stops at the first byte that is no continuation: E3 81 followed by 'A' consumes two bytes,
    // and 'A' is decoded on the next call.
    while (len != 0 && k < len && i + k < s.size() && (byte(i + k) & 0xC0) == 0x80)
        cp = (cp << 6) | (byte(i + k++) & 0x3Fu);
    bool ok = len != 0 && k == len;
    // Rejects longer forms of values that fit a shorter one, surrogates, and values past U+10FFFF.
    // Two-byte forms need no such test because their leads start at C2.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
        ok = false;
    if (!ok) {
        i += k;
        return kReplacementCharacter;
    }
    i += len;
    return cp;
}

// Splits values past U+FFFF into two halves of ten bits: U+1F600 leaves 0xF600, giving D83D DE00.
// It does not check cp, so a surrogate passed in is written as it is.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

std::string utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // Joins a high surrogate only with a low one directly after it; the bounds test keeps a
        // high surrogate at the very end from reading past the text.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for the whole result: one to three bytes give one unit and four bytes give two.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
        appendUtf16(out, decodeUtf8(utf8, i));
    return out;
}

}  // namespace store
