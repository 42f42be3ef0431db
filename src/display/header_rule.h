#pragma once

// The header filter's rule on text of either kind of code unit (UTF-16 for the window, UTF-8
// for programs without Qt): only ASCII units decide (line breaks, ": ", letters, a first unit
// above "z"), and every unit of a character beyond ASCII is above "z" in both, so both kinds
// keep the same lines. See header_filter.h.
#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "display/header_filter_utf8.h"

namespace display::rule {

inline constexpr std::array<std::string_view, 11> kClass3Names = {
    "content-disposition",
    "content-type",
    "content-transfer-encoding",
    "in-reply-to",
    "lines",
    "mime-version",
    "organization",
    "received",
    "references",
    "return-path",
    "return-receipt-to",
};
inline constexpr std::array<std::string_view, 4> kClass2Names = {
    "message-id",
    "precedence",
    "sender",
    "x-mailer",
};
inline constexpr std::array<std::string_view, 7> kClass1Names = {
    "cc", "date", "errors-to", "from", "to", "reply-to", "subject",
};

// No listed name is longer than this; a longer name can only match the "x-" rule.
inline constexpr std::size_t kLongestListedName = 25;

template <typename Char>
constexpr Char toLower(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <typename Char>
constexpr bool isLetter(Char c) {
    return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
}

inline bool hides(int headerLevel, int cls) {
    return (headerLevel == Brief && cls >= 2) || (headerLevel == Normal && cls == 3);
}

// Whether the name [name, name + length) is the ASCII name listed.
template <typename Char>
bool sameName(const Char* name, std::size_t length, std::string_view listed) {
    if (length != listed.size())
        return false;
    for (std::size_t k = 0; k < length; ++k)
        if (name[k] != Char(static_cast<unsigned char>(listed[k])))
            return false;
    return true;
}

template <typename Char, std::size_t N>
bool listed(const std::array<std::string_view, N>& names, const Char* name, std::size_t length) {
    for (std::string_view listedName : names)
        if (sameName(name, length, listedName))
            return true;
    return false;
}

// The class of a name already lower-cased (see headerClass).
template <typename Char>
int classOfLowered(const Char* name, std::size_t length) {
    int cls = 0;
    if (length >= 2 && name[0] == Char('x') && name[1] == Char('-'))
        cls = 3;
    if (listed(kClass3Names, name, length))
        cls = 3;
    if (listed(kClass2Names, name, length))
        cls = 2;
    if (listed(kClass1Names, name, length))
        cls = 1;
    return cls;
}

// The class of the name [begin, begin + length), lower-cased on the way.
template <typename Char>
int classOfRawName(const Char* begin, std::size_t length) {
    if (length > kLongestListedName) {
        const bool xPrefix = toLower(begin[0]) == Char('x') && begin[1] == Char('-');
        return xPrefix ? 3 : 0;
    }
    std::array<Char, kLongestListedName> lowered{};
    for (std::size_t k = 0; k < length; ++k)
        lowered[k] = toLower(begin[k]);
    return classOfLowered(lowered.data(), length);
}

// Index of the first ": " in [begin, end), or -1.
template <typename Char>
std::ptrdiff_t findNameEnd(const Char* begin, const Char* end) {
    for (const Char* p = begin; p + 1 < end; ++p) {
        if (p[0] == Char(':') && p[1] == Char(' '))
            return p - begin;
    }
    return -1;
}

// The text with the hidden lines left out, into out (of Char: endsWith(c), replaceBack(c),
// append(pointer, length)).
template <typename Char, typename Out>
void filterInto(const Char* text, std::size_t size, int headerLevel, Out& out) {
    // Kept lines are gathered into runs [keptFrom, pos) and copied a run at a time. A kept line
    // ending in a lone "\r" followed by a run that starts with "\n" would read as one "\r\n" break
    // and lose a line, so that "\r" becomes "\n".
    auto appendRun = [&](std::size_t from, std::size_t to) {
        if (from < to && text[from] == Char('\n') && out.endsWith(Char('\r')))
            out.replaceBack(Char('\n'));
        out.append(text + from, to - from);
    };
    std::size_t keptFrom = 0;
    std::size_t pos = 0;
    int currentClass = 0;  // class of the current header name; the empty name is class 0
    while (pos < size) {
        const Char first = text[pos];
        // An empty line (one that starts with its line break) or a first character above "z" ends
        // the header section; lower-casing maps only "A" to "Z", so the raw character decides.
        if (first == Char('\n') || first == Char('\r') ||
            static_cast<std::make_unsigned_t<Char>>(first) > 'z')
            break;

        std::size_t lineEnd = pos;
        while (lineEnd < size && text[lineEnd] != Char('\n') && text[lineEnd] != Char('\r'))
            ++lineEnd;
        std::size_t next = lineEnd;
        if (next < size) {
            next += (text[next] == Char('\r') && next + 1 < size && text[next + 1] == Char('\n'))
                        ? 2
                        : 1;
        }

        if (isLetter(first)) {
            const std::ptrdiff_t nameLength = findNameEnd(text + pos, text + lineEnd);
            if (nameLength >= 0)
                currentClass = classOfRawName(text + pos, static_cast<std::size_t>(nameLength));
        }
        if (hides(headerLevel, currentClass)) {
            appendRun(keptFrom, pos);
            keptFrom = next;
        }
        pos = next;
    }
    appendRun(keptFrom, size);
}

}  // namespace display::rule
