#include "mail/charsets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>

#include <iconv.h>

#include "store/ascii.h"

namespace mail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// A converter from the thread's cache, its shift state reset; nullptr when iconv lacks the
// pair. Opening one costs more than converting a mail's header, so each pair is opened once.
iconv_t cachedIconv(const std::string& to, const std::string& from) {
    thread_local std::map<std::pair<std::string, std::string>, IconvHandle> cache;
    const auto key = std::make_pair(to, from);
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() >= 64)
            cache.clear();  // names from mail are many; the usual few come back at once
        iconv_t cd = iconv_open(to.c_str(), from.c_str());
        it = cache.emplace(key, cd == reinterpret_cast<iconv_t>(-1) ? nullptr : IconvHandle(cd))
                 .first;
    }
    iconv_t cd = it->second.get();
    if (cd)
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
}

// Converts with iconv; a sequence it refuses becomes U+FFFD (one byte skipped) when reading
// into UTF-8, and the whole conversion fails when writing out of it (strict).
std::optional<Converted> runIconv(iconv_t cd, std::string_view in, bool strict) {
    Converted out;
    out.text.reserve(in.size() * 3 / 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::array<char, 4096> buffer;
    while (true) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
        out.text.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) {
                // Flush the shift state.
                outPtr = buffer.data();
                outLeft = buffer.size();
                iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
                out.text.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
                return out;
            }
            continue;
        }
        if (errno == E2BIG)
            continue;
        if (strict)
            return std::nullopt;
        // EILSEQ, or EINVAL for a sequence cut off at the end.
        ++out.invalid;
        out.text += kReplacement;
        if (errno == EINVAL) {
            inLeft = 0;
            continue;
        }
        ++inPtr;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

bool isAnyOf(const std::string& name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Converted validUtf8OrReplaced(std::string_view bytes) {
    Converted out;
    out.text.reserve(bytes.size());
    std::size_t i = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    while (i < bytes.size()) {
        const unsigned char c = b[i];
        std::size_t len = 0;
        if (c < 0x80)
            len = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        bool ok = len > 0 && i + len <= bytes.size();
        for (std::size_t k = 1; ok && k < len; ++k)
            ok = (b[i + k] & 0xC0) == 0x80;
        if (ok && len == 3) {
            const unsigned c1 = b[i + 1];
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        } else if (ok && len == 4) {
            const unsigned c1 = b[i + 1];
            ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (ok) {
            out.text.append(bytes.substr(i, len));
            i += len;
        } else {
            out.text += kReplacement;
            ++out.invalid;
            ++i;
        }
    }
    return out;
}

Converted viaIconv(std::string_view bytes, const char* charset) {
    iconv_t cd = cachedIconv("UTF-8", charset);
    if (!cd)
        return validUtf8OrReplaced(bytes);
    return *runIconv(cd, bytes, false);
}

// Valid byte structure of EUC-JP and of CP932; `katakana` counts CP932's single-byte
// half-width katakana, `pairs` its double-byte characters.
struct PairScan {
    bool eucValid = true;
    bool cp932Valid = true;
    std::size_t katakana = 0;
    std::size_t pairs = 0;
    std::size_t eucPairs = 0;
    std::size_t eucKana = 0;  // EUC-JP pairs in the rows of kana and punctuation (A1 to A5)
};

PairScan scanPairs(std::string_view bytes) {
    PairScan s;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    auto in = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    for (std::size_t i = 0; i < n && s.eucValid;) {
        const unsigned c = b[i];
        if (c < 0x80) {
            ++i;
        } else if (c == 0x8E && i + 1 < n && in(b[i + 1], 0xA1, 0xDF)) {
            i += 2;
        } else if (c == 0x8F && i + 2 < n && in(b[i + 1], 0xA1, 0xFE) && in(b[i + 2], 0xA1, 0xFE)) {
            i += 3;
        } else if (in(c, 0xA1, 0xFE) && i + 1 < n && in(b[i + 1], 0xA1, 0xFE)) {
            ++s.eucPairs;
            if (c <= 0xA5)
                ++s.eucKana;
            i += 2;
        } else {
            s.eucValid = false;
        }
    }
    for (std::size_t i = 0; i < n && s.cp932Valid;) {
        const unsigned c = b[i];
        if (c < 0x80) {
            ++i;
        } else if (in(c, 0xA1, 0xDF)) {
            ++s.katakana;
            ++i;
        } else if ((in(c, 0x81, 0x9F) || in(c, 0xE0, 0xFC)) && i + 1 < n &&
                   (in(b[i + 1], 0x40, 0x7E) || in(b[i + 1], 0x80, 0xFC))) {
            ++s.pairs;
            i += 2;
        } else {
            s.cp932Valid = false;
        }
    }
    return s;
}

}  // namespace

bool isAscii(std::string_view bytes) {
    // Eight bytes at a time: one high bit in any of them.
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        high |= word;
    }
    for (; i < bytes.size(); ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080u) == 0;
}

std::string validUtf8(std::string_view bytes) {
    return validUtf8OrReplaced(bytes).text;
}

bool isValidUtf8(std::string_view bytes) {
    return isAscii(bytes) || validUtf8OrReplaced(bytes).invalid == 0;
}

std::string detectCharset(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return "UTF-8";
    const PairScan s = scanPairs(bytes);
    if (!s.eucValid)
        return "CP932";
    if (!s.cp932Valid)
        return "EUC-JP";
    // Valid both ways. Japanese prose in EUC-JP is full of kana and punctuation (pairs led by
    // A1 to A5), which CP932 reads as runs of half-width katakana; half-width katakana written
    // in CP932 seldom pair up that way.
    return s.katakana > s.pairs && s.eucKana * 4 >= s.eucPairs ? "EUC-JP" : "CP932";
}

Converted iso2022jpToUtf8(std::string_view bytes) {
    enum class Mode { Ascii, Kanji, Katakana, Other };
    Mode mode = Mode::Ascii;
    // Each byte read gives at most one byte of Shift_JIS.
    std::string sjis(bytes.size(), '\0');
    char* out = sjis.data();
    std::size_t invalid = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    // Bytes that cannot be read are kept aside as a byte CP932 does not define (0xFF), so that
    // the one decoding pass at the end puts U+FFFD in their place.
    auto bad = [&] {
        *out++ = '\xFF';
        ++invalid;
    };
    for (std::size_t i = 0; i < n;) {
        const unsigned c = b[i];
        if (c == 0x1B) {
            const std::string_view rest = bytes.substr(i + 1, 3);
            if (rest.starts_with("(B") || rest.starts_with("(J")) {
                mode = Mode::Ascii;
                i += 3;
            } else if (rest.starts_with("(I")) {
                mode = Mode::Katakana;
                i += 3;
            } else if (rest.starts_with("$@") || rest.starts_with("$B")) {
                mode = Mode::Kanji;
                i += 3;
            } else if (rest.starts_with("$(Q") || rest.starts_with("$(O")) {
                mode = Mode::Kanji;  // JIS X 0213 plane 1 shares JIS X 0208's codes
                i += 4;
            } else if (rest.starts_with("$(D") || rest.starts_with("$(P")) {
                mode = Mode::Other;  // JIS X 0212 / 0213 plane 2: not in CP932
                i += 4;
            } else if (rest.starts_with("$A") || rest.starts_with(".A") || rest.starts_with(".F")) {
                mode = Mode::Other;
                i += 3;
            } else {
                bad();
                ++i;
            }
            continue;
        }
        if (c == '\n' || c == '\r') {
            mode = Mode::Ascii;
            *out++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c == 0x0E) {  // SO: half-width katakana until SI
            mode = Mode::Katakana;
            ++i;
            continue;
        }
        if (c == 0x0F) {
            mode = Mode::Ascii;
            ++i;
            continue;
        }
        if (c >= 0x80) {
            bad();
            ++i;
            continue;
        }
        switch (mode) {
            case Mode::Ascii:
                *out++ = static_cast<char>(c);
                ++i;
                break;
            case Mode::Katakana:
                if (c >= 0x21 && c <= 0x5F)
                    *out++ = static_cast<char>(c + 0x80);
                else if (c < 0x21)
                    *out++ = static_cast<char>(c);
                else
                    bad();
                ++i;
                break;
            case Mode::Kanji:
            case Mode::Other: {
                if (c < 0x21 || c == 0x7F) {
                    *out++ = static_cast<char>(c);
                    ++i;
                    break;
                }
                if (i + 1 >= n || b[i + 1] < 0x21 || b[i + 1] > 0x7E) {
                    bad();
                    ++i;
                    break;
                }
                const unsigned j1 = c, j2 = b[i + 1];
                i += 2;
                if (mode == Mode::Other) {
                    bad();
                    break;
                }
                const unsigned s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
                unsigned s2;
                if (j1 & 1)
                    s2 = j2 + (j2 >= 0x60 ? 0x20 : 0x1F);
                else
                    s2 = j2 + 0x7E;
                *out++ = static_cast<char>(s1);
                *out++ = static_cast<char>(s2);
                break;
            }
        }
    }
    sjis.resize(static_cast<std::size_t>(out - sjis.data()));
    Converted converted = viaIconv(sjis, "CP932");
    converted.invalid = std::max(converted.invalid, invalid);
    return converted;
}

std::optional<Converted> convertToUtf8(std::string_view bytes, std::string_view charset) {
    const std::string name = store::ascii::lower(charset);
    if (name.empty() || isAnyOf(name, {"us-ascii", "ascii", "us_ascii", "ansi_x3.4-1968"})) {
        if (isAscii(bytes))
            return Converted{std::string(bytes), 0};
        return convertToUtf8(bytes, detectCharset(bytes));
    }
    if (isAnyOf(name, {"utf-8", "utf8"}))
        return validUtf8OrReplaced(bytes);
    if (name.starts_with("iso-2022-jp") || isAnyOf(name, {"csiso2022jp", "iso2022jp", "jis"}))
        return iso2022jpToUtf8(bytes);
    if (isAnyOf(name, {"shift_jis", "shift-jis", "sjis", "x-sjis", "cp932", "ms932", "windows-31j",
                       "ms_kanji", "csshiftjis", "x-ms-cp932", "shift_jisx0213", "ibm-943"}))
        return viaIconv(bytes, "CP932");
    if (isAnyOf(name, {"euc-jp", "x-euc-jp", "eucjp", "euc-jp-ms", "cseucpkdfmtjapanese"}))
        return viaIconv(bytes, "EUC-JP-MS");
    if (isAscii(bytes))
        return Converted{std::string(bytes), 0};
    // Any other charset iconv knows; names with characters iconv reads as options are refused.
    if (name.find('/') != std::string::npos || name.size() > 40)
        return std::nullopt;
    iconv_t cd = cachedIconv("UTF-8", name);
    if (!cd)
        return std::nullopt;
    return runIconv(cd, bytes, false);
}

std::optional<std::string> utf8ToCp932(std::string_view utf8) {
    if (isAscii(utf8))
        return std::string(utf8);
    iconv_t cd = cachedIconv("CP932", "UTF-8");
    if (!cd)
        return std::nullopt;
    std::optional<Converted> out = runIconv(cd, utf8, true);
    if (!out)
        return std::nullopt;
    return std::move(out->text);
}

}  // namespace mail
