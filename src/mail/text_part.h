#pragma once

// The mail layer's rules that need no GMime: a text part's content as UTF-8, the charsets that
// decide it, and whether a plain mail shows as stored (mime_message.h). orvane-mail links these
// alone, without GMime.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// A text part's content as UTF-8. identity: the result is the stored content unchanged.
struct PartText {
    std::string text;
    bool identity = false;
};

// A part's content as UTF-8, before HTML is made text: content with its transfer encoding
// undone when encoded, else as stored. identity: the stored content itself.
PartText textAsUtf8(std::string content, bool encoded, const std::string& charset);

// Charsets that carry only ASCII bytes (ISO-2022-JP and its kind).
bool sevenBitCharset(std::string_view charset);
// The names of code page 932 (Shift_JIS as Windows reads it).
bool cp932Charset(std::string_view charset);

// text with its line ends (CR LF, or CR alone) as LF, written to out, which has room for
// text.size() bytes; the length written. withLfLineEnds (mime_message.h) as a buffer.
std::size_t writeWithLfLineEnds(std::string_view text, char* out);

// A mail that shows exactly as stored (showsAsStored, mime_message.h), read by the same test:
// its header fields, where its body begins, and whether the store decoded it already
// (characters beyond ASCII under a charset that carries none).
struct PlainMail {
    struct Field {
        std::string_view name;   // as written
        std::string_view value;  // after the colon, its folds' line breaks in it
    };
    std::vector<Field> fields;
    std::size_t bodyBegin = 0;
    bool alreadyDecoded = false;
};
// nullopt where showsAsStored is false. Views into text.
std::optional<PlainMail> readPlainMail(std::string_view text);

// s without white space (space, tab, line breaks) at either end.
std::string trim(std::string_view s);

}  // namespace mail
