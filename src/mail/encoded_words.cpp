#include "mail/encoded_words.h"

#include <optional>
#include <vector>

#include "mail/charsets.h"
#include "store/ascii.h"

namespace mail {
namespace {

struct Word {
    std::size_t begin = 0, end = 0;  // the word as written, "=?" to "?="
    std::string charset;             // without an RFC 2231 language
    char encoding = 0;               // 'B' or 'Q'
    std::string_view payload;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoded word that starts at pos ("=?"), or nullopt.
std::optional<Word> wordAt(std::string_view s, std::size_t pos) {
    const std::size_t q1 = s.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 == pos + 2 || q1 + 3 > s.size() || s[q1 + 2] != '?')
        return std::nullopt;
    const char e = s[q1 + 1];
    if (e != 'B' && e != 'b' && e != 'Q' && e != 'q')
        return std::nullopt;
    const std::size_t close = s.find("?=", q1 + 3);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view charset = s.substr(pos + 2, q1 - pos - 2);
    const std::string_view payload = s.substr(q1 + 3, close - q1 - 3);
    for (char c : charset)
        if (isSpace(c) || c == '=')
            return std::nullopt;
    for (char c : payload)
        if (isSpace(c))
            return std::nullopt;
    Word w;
    w.begin = pos;
    w.end = close + 2;
    w.charset = std::string(charset.substr(0, charset.find('*')));
    w.encoding = (e == 'B' || e == 'b') ? 'B' : 'Q';
    w.payload = payload;
    return w;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Base64 bits carried from one word of a run to the next.
struct Base64State {
    unsigned bits = 0;
    int count = 0;
};

void appendBase64(std::string& out, std::string_view in, Base64State& st) {
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else {
            if (c == '=')
                st = {};  // padding ends a group
            continue;
        }
        st.bits = (st.bits << 6) | static_cast<unsigned>(v);
        st.count += 6;
        if (st.count >= 8) {
            st.count -= 8;
            out += static_cast<char>((st.bits >> st.count) & 0xFF);
        }
    }
}

void appendQ(std::string& out, std::string_view in) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 &&
                   hexValue(in[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
}

std::string unfold(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            continue;
        if (c == '\n' || c == '\r') {
            // A line break followed by white space is folding; any other one becomes a space.
            if (!(i + 1 < value.size() && (value[i + 1] == ' ' || value[i + 1] == '\t')))
                out += ' ';
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string decodeEncodedWords(std::string_view value) {
    const std::string s = unfold(value);
    std::vector<Word> words;
    for (std::size_t pos = s.find("=?"); pos != std::string::npos; pos = s.find("=?", pos)) {
        if (std::optional<Word> w = wordAt(s, pos)) {
            words.push_back(*w);
            pos = w->end;
        } else {
            pos += 2;
        }
    }
    std::string out;
    out.reserve(s.size());
    std::size_t written = 0;  // s is copied up to here
    for (std::size_t i = 0; i < words.size();) {
        // A run: following words of the same charset and encoding with only white space between.
        std::size_t j = i + 1;
        auto onlySpaceBetween = [&](std::size_t a, std::size_t b) {
            for (std::size_t k = words[a].end; k < words[b].begin; ++k)
                if (!isSpace(s[k]))
                    return false;
            return true;
        };
        while (j < words.size() && onlySpaceBetween(j - 1, j) &&
               words[j].encoding == words[i].encoding &&
               store::ascii::equalsIgnoringCase(words[j].charset, words[i].charset))
            ++j;
        std::string bytes;
        Base64State st;
        for (std::size_t k = i; k < j; ++k) {
            if (words[k].encoding == 'B')
                appendBase64(bytes, words[k].payload, st);
            else
                appendQ(bytes, words[k].payload);
        }
        // Text before the run; white space between the previous run and this one is dropped.
        const bool afterWord = i > 0 && onlySpaceBetween(i - 1, i);
        if (!afterWord)
            out.append(s, written, words[i].begin - written);
        const std::optional<Converted> text = convertToUtf8(bytes, words[i].charset);
        if (text && text->invalid == 0) {
            // A decoded line break or other control character would make a header line of its
            // own: it reads as a space.
            for (char c : text->text)
                out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F ? ' ' : c;
        } else {
            if (afterWord)
                out.append(s, written, words[i].begin - written);
            out.append(s, words[i].begin, words[j - 1].end - words[i].begin);
        }
        written = words[j - 1].end;
        i = j;
    }
    out.append(s, written, std::string::npos);
    return out;
}

}  // namespace mail
