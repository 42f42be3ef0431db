#include "search/text_match.h"

#include "store/ascii.h"
#include "store/unicode.h"

#include <QChar>

#include <array>
#include <cstdint>

namespace search {
namespace {

constexpr char32_t kCombiningVoiced = 0x3099;
constexpr char32_t kCombiningSemiVoiced = 0x309A;

// Half-width katakana U+FF61..U+FF9F as their full-width forms; the two marks become the
// combining marks so that they join the kana before them.
constexpr std::array<char16_t, 0xFF9F - 0xFF61 + 1> kHalfWidthKana = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x3099, 0x309A};

// The full-width signs U+FFE0..U+FFE6: ￠ ￡ ￢ ￣ ￤ ￥ ￦.
constexpr std::array<char16_t, 7> kFullWidthSigns = {0x00A2, 0x00A3, 0x00AC, 0x00AF,
                                                     0x00A6, 0x00A5, 0x20A9};

// The width-folded form of one code point.
char32_t narrowOrWide(char32_t cp) {
    if (cp >= 0xFF01 && cp <= 0xFF5E)
        return cp - 0xFF01 + 0x21;
    if (cp == 0xFF5F || cp == 0xFF60)
        return cp - 0xFF5F + 0x2985;  // ⦅ ⦆
    if (cp == 0x3000)
        return 0x20;
    if (cp >= 0xFF61 && cp <= 0xFF9F)
        return kHalfWidthKana[cp - 0xFF61];
    if (cp >= 0xFFE0 && cp <= 0xFFE6)
        return kFullWidthSigns[cp - 0xFFE0];
    return cp;
}

// The kana that `mark` (U+3099 or U+309A) makes of `base`, or 0 when the two do not compose.
char32_t composeKana(char32_t base, char32_t mark) {
    // Hiragana and katakana share one layout, 0x60 apart.
    const bool katakana = base >= 0x30A1 && base <= 0x30FE;
    const char32_t h = katakana ? base - 0x60 : base;
    if (mark == kCombiningVoiced) {
        // か..ち take the mark on every other code point; つ て と follow after the small っ.
        if (h >= 0x304B && h <= 0x3062 && (h - 0x304B) % 2 == 0)
            return base + 1;
        if (h == 0x3064 || h == 0x3066 || h == 0x3068)
            return base + 1;
        if (h >= 0x306F && h <= 0x307D && (h - 0x306F) % 3 == 0)
            return base + 1;
        if (base == 0x3046)
            return 0x3094;  // ゔ
        if (base == 0x30A6)
            return 0x30F4;  // ヴ
        if (base >= 0x30EF && base <= 0x30F2)
            return base + 8;  // ヷ ヸ ヹ ヺ
        if (base == 0x309D || base == 0x30FD)
            return base + 1;  // ゞ ヾ
        return 0;
    }
    if (h >= 0x306F && h <= 0x307D && (h - 0x306F) % 3 == 0)
        return base + 2;
    return 0;
}

char32_t foldOne(char32_t cp) {
    return QChar::toCaseFolded(narrowOrWide(cp));
}

}  // namespace

void appendFolded(std::string& out, std::string_view text) {
    std::size_t i = 0;
    // The code point written last and where its bytes start, for joining a following mark.
    char32_t last = 0;
    std::size_t lastAt = 0;
    // Kana, kanji and the CJK signs between them (U+3001..U+9FFF, the marks aside) fold to
    // themselves: the code point of the three bytes at `at`, or 0 when they are not one of those.
    const auto kanaOrKanji = [&text](std::size_t at) -> char32_t {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0xE3 || byte > 0xE9 || at + 2 >= text.size())
            return 0;
        const auto b1 = static_cast<unsigned char>(text[at + 1]);
        const auto b2 = static_cast<unsigned char>(text[at + 2]);
        const char32_t cp =
            (char32_t{byte & 0x0Fu} << 12) | (char32_t{b1 & 0x3Fu} << 6) | char32_t{b2 & 0x3Fu};
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || cp == 0x3000 || cp == kCombiningVoiced ||
            cp == kCombiningSemiVoiced)
            return 0;
        return cp;
    };
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A run of ASCII, lower-cased where it lands.
        if (byte < 0x80) {
            std::size_t end = i + 1;
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80)
                ++end;
            const std::size_t at = out.size();
            out.append(text.data() + i, end - i);
            for (auto it = out.begin() + static_cast<std::ptrdiff_t>(at); it != out.end(); ++it)
                *it = store::ascii::toLower(*it);
            i = end;
            last = 0;
            continue;
        }
        // A run of kana and kanji, copied as it stands.
        if (char32_t cp = kanaOrKanji(i)) {
            std::size_t end = i;
            for (char32_t next = cp; next != 0; next = end < text.size() ? kanaOrKanji(end) : 0) {
                cp = next;
                end += 3;
            }
            out.append(text.data() + i, end - i);
            last = cp;
            lastAt = out.size() - 3;
            i = end;
            continue;
        }
        const char32_t cp = foldOne(store::decodeUtf8(text, i));
        if ((cp == kCombiningVoiced || cp == kCombiningSemiVoiced) && last != 0) {
            if (const char32_t joined = composeKana(last, cp)) {
                out.resize(lastAt);
                store::appendUtf8(out, joined);
                last = 0;
                continue;
            }
        }
        last = cp;
        lastAt = out.size();
        store::appendUtf8(out, cp);
    }
}

std::string foldText(std::string_view text, std::vector<std::size_t>* origins) {
    std::string out;
    out.reserve(text.size());
    origins->clear();
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        store::decodeUtf8(text, next);
        const std::string single = foldText(text.substr(i, next - i));
        std::size_t end = next;
        std::string folded = single;
        if (next < text.size()) {
            // A following mark that joins this character belongs to it.
            std::size_t after = next;
            const char32_t mark = foldOne(store::decodeUtf8(text, after));
            if (mark == kCombiningVoiced || mark == kCombiningSemiVoiced) {
                std::string pair = foldText(text.substr(i, after - i));
                if (pair.compare(0, single.size(), single) != 0) {
                    folded = std::move(pair);
                    end = after;
                }
            }
        }
        out += folded;
        origins->resize(out.size(), i);
        i = end;
    }
    origins->push_back(text.size());
    return out;
}

std::string foldText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFolded(out, text);
    return out;
}

bool containsFoldedNeedle(std::string_view haystack, std::string_view foldedNeedle) {
    if (foldedNeedle.empty())
        return true;
    return foldText(haystack).find(foldedNeedle) != std::string::npos;
}

bool containsFolded(std::string_view haystack, std::string_view needle) {
    return containsFoldedNeedle(haystack, foldText(needle));
}

}  // namespace search
