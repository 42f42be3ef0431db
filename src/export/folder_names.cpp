// Folder naming; see folder_names.h.
#include "export/folder_names.h"

#include <cstdint>

#include "store/ascii.h"
#include "store/unicode.h"

namespace exporting {

namespace {

// Converts folder names to and from IMAP's modified UTF-7 and makes them fit to be file names.
// Both converters share this alphabet, in which "," stands where ordinary base64 has "/".
// imapModifiedUtf7 gathers each run of other characters as UTF-16 for flushBase64 to write out;
// fromImapModifiedUtf7 looks the digits up again. FolderNamer::name replaces unfit characters,
// cuts the result, then numbers it until its key is new to that object.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// Longest name kept: file systems allow 255 bytes; room is left for ".mbox", a ".tmp-…"
// suffix and " (N)".
constexpr std::size_t kMaxNameBytes = 200;

void flushBase64(std::u16string& units, std::string& out) {
    // Without this, two printable characters in a row would get "&-" between them, which reads
    // back as "&".
    if (units.empty())
        return;
    out += '&';
    std::uint32_t bits = 0;
    int count = 0;
    for (char16_t u : units) {
        bits = (bits << 16) | u;
        count += 16;
        // At most 4 bits wait from one unit to the next, so 20 bits matter at a time and the mask
        // drops older ones. "é" (0x00E9) gives 0, 14 and, padded with two zero bits, 36: "&AOk-".
        while (count >= 6) {
            count -= 6;
            out += kBase64[(bits >> count) & 0x3F];
        }
    }
    if (count > 0)
        out += kBase64[(bits << (6 - count)) & 0x3F];
    out += '-';
    units.clear();
}

int base64Value(char c) {
    for (int i = 0; i < 64; ++i) {
        if (kBase64[i] == c)
            return i;
    }
    return -1;
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string cutUtf8(std::string s, std::size_t limit) {
    if (s.size() <= limit)
        return s;
    std::size_t end = limit;
    // s[end] is the first byte to go. If it continues a character, the cut moves back to that
    // character's first byte: one at bytes 199 to 201 is dropped whole with a limit of 200.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    s.resize(end);
    return s;
}

std::string safeName(std::string_view storeName, NameUse use) {
    std::string out;
    std::size_t i = 0;
    while (i < storeName.size()) {
        const std::size_t start = i;
        const char32_t c = store::decodeUtf8(storeName, i);
        const bool unsafe = c < 0x20 || c == 0x7F || c == '/' || c == '\\' ||
                            (c >= 0x80 && c < 0xA0) || c == 0xFFFD ||
                            (use == NameUse::Maildir && c == '.');
        if (unsafe)
            out += '_';
        else
            out.append(storeName.substr(start, i - start));
    }
    if (out.empty() || out.front() == '.')
        out.insert(out.begin(), '_');
    return cutUtf8(std::move(out), kMaxNameBytes);
}

}  // namespace

std::string imapModifiedUtf7(std::string_view utf8) {
    std::string out;
    std::u16string pending;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t c = store::decodeUtf8(utf8, i);
        if (c >= 0x20 && c <= 0x7E) {
            flushBase64(pending, out);
            out += static_cast<char>(c);
            if (c == '&')
                out += '-';
        } else {
            store::appendUtf16(pending, c);
        }
    }
    flushBase64(pending, out);
    return out;
}

std::string fromImapModifiedUtf7(std::string_view mutf7) {
    std::string out;
    std::size_t i = 0;
    while (i < mutf7.size()) {
        const char c = mutf7[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        const std::size_t end = mutf7.find('-', i + 1);
        if (end == std::string_view::npos) {
            out.append(mutf7.substr(i));
            break;
        }
        if (end == i + 1) {
            out += '&';
            i = end + 1;
            continue;
        }
        std::u16string units;
        std::uint32_t bits = 0;
        int count = 0;
        bool good = true;
        for (std::size_t k = i + 1; k < end; ++k) {
            const int v = base64Value(mutf7[k]);
            if (v < 0) {
                good = false;
                break;
            }
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            count += 6;
            // "AOk" brings 18 bits: the upper 16 are 0x00E9, and the 2 padding bits left at the
            // end are ignored.
            if (count >= 16) {
                count -= 16;
                units += static_cast<char16_t>((bits >> count) & 0xFFFF);
            }
        }
        if (good)
            out += store::utf16ToUtf8(units);
        else
            out.append(mutf7.substr(i, end + 1 - i));
        i = end + 1;
    }
    return out;
}

std::string FolderNamer::name(std::string_view storeName) {
    const std::string base = safeName(storeName, use_);
    // Compared as the name lands on disk: Maildir++ folders are kept in modified UTF-7.
    const auto key = [this](const std::string& n) {
        return store::ascii::lower(use_ == NameUse::Maildir ? imapModifiedUtf7(n) : n);
    };
    std::string candidate = base;
    // After "Inbox", "inbox" becomes "inbox (2)". Numbered candidates are checked too, so one
    // never repeats a name already handed out. The suffix comes after the cut and may exceed
    // kMaxNameBytes.
    for (int n = 2; taken_.count(key(candidate)); ++n)
        candidate = base + " (" + std::to_string(n) + ")";
    taken_.insert(key(candidate));
    return candidate;
}

}  // namespace exporting
