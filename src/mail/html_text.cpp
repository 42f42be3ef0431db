/*
 * Turns HTML into plain text in a single left-to-right pass and, separately, finds the charset
 * name declared in a meta tag. The text pass builds one output string: tags become line breaks,
 * spaces or list marks, character references are decoded to UTF-8, and other bytes are copied
 * unchanged, so the input has to be UTF-8 for the result to be. The charset search looks only for
 * ASCII text, so it can run on bytes not yet converted. Nothing is kept between calls.
 */
#include "mail/html_text.h"

#include <cstdint>

#include "store/ascii.h"

namespace mail {
namespace {

using store::ascii::toLower;

// Only s is folded to lower case, so prefix must already be lower case or it never matches.
bool startsWithNoCase(std::string_view s, std::size_t pos, std::string_view prefix) {
    if (pos + prefix.size() > s.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (toLower(s[pos + i]) != prefix[i])
            return false;
    return true;
}

std::size_t findNoCase(std::string_view s, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= s.size(); ++i)
        if (startsWithNoCase(s, i, needle))
            return i;
    return std::string_view::npos;
}

// Zero, surrogates and values above 0x10FFFF come out as U+FFFD, so a numeric reference can't put
// a NUL or invalid UTF-8 into the text. For example, 0x2026 takes the three-byte branch and gives
// E2 80 A6.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct Entity {
    std::string_view name;
    std::uint32_t cp;
};
constexpr Entity kEntities[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},     {"quot", '"'},   {"apos", '\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},   {"yen", 0xA5},   {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"laquo", 0xAB}, {"raquo", 0xBB}, {"times", 0xD7}};

// Decodes the reference at s[pos] == '&'; returns the characters consumed (0: not one).
std::size_t decodeReference(std::string_view s, std::size_t pos, std::string& out) {
    const std::size_t semi = s.find(';', pos);
    // The body between '&' and ';' may have at most nine characters, so a bare '&' in prose isn't
    // paired with a distant semicolon.
    if (semi == std::string_view::npos || semi - pos > 10)
        return 0;
    const std::string_view body = s.substr(pos + 1, semi - pos - 1);
    if (body.size() >= 2 && body[0] == '#') {
        std::uint32_t cp = 0;
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty())
            return 0;
        for (char c : digits) {
            int v = -1;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            if (v < 0)
                return 0;
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            // Once out of range the value stays out of range whatever digits follow, and
            // appendUtf8 then writes U+FFFD.
            if (cp > 0x10FFFF)
                cp = 0x110000;
        }
        appendUtf8(out, cp);
        return semi - pos + 1;
    }
    for (const Entity& e : kEntities) {
        // Names match by exact case: "&amp;" is decoded, "&AMP;" stays as written.
        if (body == e.name) {
            appendUtf8(out, e.cp);
            return semi - pos + 1;
        }
    }
    return 0;
}

bool isBlockTag(std::string_view name) {
    static constexpr std::string_view kBlocks[] = {"p",     "div",        "tr",  "li", "h1", "h2",
                                                   "h3",    "h4",         "h5",  "h6", "ul", "ol",
                                                   "table", "blockquote", "pre", "hr", "dd", "dt"};
    for (std::string_view b : kBlocks)
        if (name == b)
            return true;
    return false;
}

void trimTrailingSpaces(std::string& out) {
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
}

}  // namespace

std::string htmlToText(std::string_view html) {
    std::string out;
    out.reserve(html.size() / 2);
    bool pendingSpace = false;
    // Ends the output with at least max line breaks, counting those already there, so adjacent
    // block tags don't add up: after "a</p><p>" the second call finds two and adds none. Empty
    // output stays empty, which keeps block tags from opening the text with blank lines.
    auto newline = [&](int max) {
        trimTrailingSpaces(out);
        pendingSpace = false;
        int have = 0;
        for (std::size_t i = out.size(); i > 0 && out[i - 1] == '\n' && have < max; --i)
            ++have;
        if (out.empty())
            return;
        for (; have < max; ++have)
            out += '\n';
    };
    std::size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            if (html.substr(i, 4) == "<!--") {
                const std::size_t end = html.find("-->", i + 4);
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            const std::size_t end = html.find('>', i + 1);
            if (end == std::string_view::npos)
                break;  // an unfinished tag ends the text
            std::size_t n = i + 1;
            const bool closing = n < end && html[n] == '/';
            if (closing)
                ++n;
            std::string name;
            // The cut at 16 characters is longer than any name compared below, so a shortened name
            // can't match by accident.
            while (n < end && name.size() < 16 &&
                   ((html[n] >= 'a' && html[n] <= 'z') || (html[n] >= 'A' && html[n] <= 'Z') ||
                    (html[n] >= '0' && html[n] <= '9')))
                name += toLower(html[n++]);
            i = end + 1;
            if (!closing &&
                (name == "script" || name == "style" || name == "head" || name == "title")) {
                // Resumes at the closing tag, not after it; the next round reads it as a tag with
                // no effect on the text. Without a closing tag the rest of the input is dropped.
                const std::size_t close = findNoCase(html, "</" + name, i);
                i = close == std::string_view::npos ? html.size() : close;
                continue;
            }
            if (name == "br") {
                trimTrailingSpaces(out);
                // Written directly, not through newline, so repeated br tags each add a line.
                out += '\n';
                pendingSpace = false;
            } else if (name == "td" || name == "th") {
                if (!closing && !out.empty() && out.back() != '\n')
                    pendingSpace = true;
            } else if (isBlockTag(name)) {
                // isBlockTag has already matched, so a leading 'h' can only mean h1 to h6 or hr;
                // these, p and table get a blank line around them.
                newline(name == "p" || name[0] == 'h' || name == "table" ? 2 : 1);
                if (name == "li" && !closing)
                    out += "- ";
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // White space is only noted here and written before the next visible character, so "a
            // \n b" gives "a b" and lines neither start nor end with it.
            if (!out.empty() && out.back() != '\n')
                pendingSpace = true;
            ++i;
            continue;
        }
        if (pendingSpace) {
            out += ' ';
            pendingSpace = false;
        }
        if (c == '&') {
            if (const std::size_t used = decodeReference(html, i, out)) {
                i += used;
                continue;
            }
        }
        out += c;
        ++i;
    }
    trimTrailingSpaces(out);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    if (!out.empty())
        out += '\n';
    // A no-break space reads as a space.
    std::string result;
    result.reserve(out.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        // Done last because the two-byte form passes through the collapsing and trimming above
        // untouched: "a&nbsp;&nbsp;b" keeps both spaces.
        if (out.compare(k, 2, "\xC2\xA0") == 0) {
            result += ' ';
            ++k;
        } else {
            result += out[k];
        }
    }
    return result;
}

std::string htmlMetaCharset(std::string_view html) {
    const std::string_view head = html.substr(0, 4096);
    for (std::size_t pos = findNoCase(head, "<meta", 0); pos != std::string_view::npos;
         pos = findNoCase(head, "<meta", pos + 5)) {
        const std::size_t end = head.find('>', pos);
        if (end == std::string_view::npos)
            break;
        const std::string_view tag = head.substr(pos, end - pos);
        // Matches both a charset attribute and a content value such as "text/html;
        // charset=Shift_JIS", where the name ends at the quote and is returned as "shift_jis".
        const std::size_t at = findNoCase(tag, "charset=", 0);
        if (at == std::string_view::npos)
            continue;
        std::size_t k = at + 8;
        while (k < tag.size() && (tag[k] == '"' || tag[k] == '\'' || tag[k] == ' '))
            ++k;
        std::string name;
        while (k < tag.size() && name.size() < 40 &&
               (store::ascii::isLetter(tag[k]) || store::ascii::isDigit(tag[k]) || tag[k] == '-' ||
                tag[k] == '_' || tag[k] == ':' || tag[k] == '.'))
            name += toLower(tag[k++]);
        // A tag with an empty name doesn't end the search; a later meta tag may still supply one.
        if (!name.empty())
            return name;
    }
    return {};
}

}  // namespace mail
