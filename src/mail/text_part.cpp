#include "mail/text_part.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "mail/charsets.h"
#include "mail/mime_message.h"
#include "store/ascii.h"

namespace mail {

using store::ascii::lower;

std::string trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

bool sevenBitCharset(std::string_view charset) {
    const std::string name = lower(charset);
    return name.starts_with("iso-2022-") || name == "utf-7" || name == "hz-gb-2312" ||
           name == "csiso2022jp";
}

bool cp932Charset(std::string_view charset) {
    const std::string name = lower(charset);
    return name == "shift_jis" || name == "shift-jis" || name == "sjis" || name == "x-sjis" ||
           name == "cp932" || name == "ms932" || name == "windows-31j" || name == "ms_kanji";
}

PartText textAsUtf8(std::string content, bool encoded, const std::string& charset) {
    PartText out;
    if (!encoded && isAscii(content) && !sevenBitCharset(charset)) {
        out.text = std::move(content);
        out.identity = true;
        return out;
    }
    // Content not transfer-encoded is the store's reading of the bytes as code page 932; the
    // bytes come back by writing it in that code page again.
    std::string bytes;
    if (encoded || isAscii(content)) {
        bytes = content;
    } else {
        std::optional<std::string> stored = utf8ToCp932(content);
        if (!stored || cp932Charset(charset)) {
            out.text = std::move(content);
            out.identity = true;
            return out;
        }
        bytes = std::move(*stored);
    }
    std::optional<Converted> converted = convertToUtf8(bytes, charset);
    if (!converted || (converted->invalid > 0 && !isAscii(bytes))) {
        // Unknown charset or bytes it does not allow: the detected one, if it reads better.
        std::optional<Converted> detected = convertToUtf8(bytes, detectCharset(bytes));
        if (detected && (!converted || detected->invalid < converted->invalid))
            converted = std::move(detected);
    }
    if (!encoded && (!converted || converted->invalid > 0)) {
        out.text = std::move(content);
        out.identity = true;
        return out;
    }
    out.text = converted ? withLfLineEnds(converted->text) : std::string();
    out.identity = !encoded && out.text == content;
    return out;
}

namespace {

// The charset of a Content-Type value of the one plain form "text/plain" or "text/plain;
// charset=NAME" (NAME quoted or not, the field folded or not); nullopt for any other value,
// which only GMime reads. Not a second reading of the field: whatever is not exactly this form
// goes to GMime.
std::optional<std::string> plainTextCharset(std::string_view value) {
    std::string v;
    for (char c : value)
        if (c != '\n')
            v += c;
    v = lower(trim(v));
    constexpr std::string_view kType = "text/plain";
    if (!std::string_view(v).starts_with(kType))
        return std::nullopt;
    std::string_view rest = std::string_view(v).substr(kType.size());
    const auto skipSpace = [&] {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
    };
    skipSpace();
    if (rest.empty())
        return std::string();
    if (rest.front() != ';')
        return std::nullopt;
    rest.remove_prefix(1);
    skipSpace();
    constexpr std::string_view kCharset = "charset=";
    if (!rest.starts_with(kCharset))
        return std::nullopt;
    rest.remove_prefix(kCharset.size());
    const bool quoted = !rest.empty() && rest.front() == '"';
    if (quoted) {
        if (rest.size() < 2 || rest.back() != '"')
            return std::nullopt;
        rest = rest.substr(1, rest.size() - 2);
    }
    const bool token = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == ':';
    });
    if (!token)
        return std::nullopt;
    return std::string(rest);
}

}  // namespace

std::optional<PlainMail> readPlainMail(std::string_view text) {
    if (text.find('\r') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // The header lines, up to the empty line: each a field of a plain name or the fold of one.
    // Of the Content- fields, which give a mail its parts, charsets, encodings and names, only a
    // Content-Type of the plain form and a Content-Transfer-Encoding of 7bit or 8bit, once each.
    PlainMail mail;
    std::size_t at = 0;
    // Where the two Content- fields stand in mail.fields: their values are read once every fold
    // has joined them.
    std::optional<std::size_t> typeField;
    std::optional<std::size_t> encodingField;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = text.substr(at, end - at);
        const std::size_t begin = at;
        at = end + 1;
        if (line.empty())
            break;
        if (line.front() == ' ' || line.front() == '\t') {
            if (mail.fields.empty())
                return std::nullopt;
            // The fold joins its field's value, the line break with it.
            std::string_view& value = mail.fields.back().value;
            value = text.substr(value.data() - text.data(), end - (value.data() - text.data()));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_';
        });
        if (!plain)
            return std::nullopt;
        mail.fields.push_back({name, text.substr(begin + colon + 1, end - begin - colon - 1)});
        const std::string lowered = lower(name);
        const bool isType = lowered == "content-type";
        const bool isEncoding = lowered == "content-transfer-encoding";
        if (!isType && !isEncoding && lowered.starts_with("content-"))
            return std::nullopt;
        if ((isType && typeField) || (isEncoding && encodingField))
            return std::nullopt;
        if (isType)
            typeField = mail.fields.size() - 1;
        if (isEncoding)
            encodingField = mail.fields.size() - 1;
    }
    mail.bodyBegin = at;
    std::optional<std::string_view> contentType;
    std::optional<std::string_view> transferEncoding;
    if (typeField)
        contentType = mail.fields[*typeField].value;
    if (encodingField)
        transferEncoding = mail.fields[*encodingField].value;
    if (transferEncoding) {
        const std::string encoding = lower(trim(*transferEncoding));
        if (encoding != "7bit" && encoding != "8bit")
            return std::nullopt;
    }
    std::string charset;
    if (contentType) {
        std::optional<std::string> declared = plainTextCharset(*contentType);
        if (!declared)
            return std::nullopt;
        charset = std::move(*declared);
    }
    // One text/plain part, the body. Characters beyond ASCII under a charset that carries none:
    // already decoded by the store, shown as stored. Else shown as stored when no field has
    // encoded words and the body reads as itself.
    const std::string_view body = text.substr(at);
    if (!isAscii(body) && sevenBitCharset(charset)) {
        mail.alreadyDecoded = true;
        return mail;
    }
    if (text.substr(0, at).find("=?") != std::string_view::npos)
        return std::nullopt;
    if (!textAsUtf8(std::string(body), false, charset).identity)
        return std::nullopt;
    return mail;
}

bool showsAsStored(std::string_view text) {
    return readPlainMail(text).has_value();
}

std::size_t writeWithLfLineEnds(std::string_view text, char* out) {
    // Whole runs up to each CR are copied at once: stored texts are mostly long lines of text.
    char* const begin = out;
    std::size_t from = 0;
    while (from < text.size()) {
        const auto* cr =
            static_cast<const char*>(std::memchr(text.data() + from, '\r', text.size() - from));
        const std::size_t at = cr ? static_cast<std::size_t>(cr - text.data()) : text.size();
        if (at > from)
            out = static_cast<char*>(std::memcpy(out, text.data() + from, at - from)) + (at - from);
        if (!cr)
            break;
        *out++ = '\n';
        from = at + 1;
        if (from < text.size() && text[from] == '\n')
            ++from;
    }
    return static_cast<std::size_t>(out - begin);
}

std::string withLfLineEnds(std::string_view text) {
    std::string out(text.size(), '\0');
    out.resize(writeWithLfLineEnds(text, out.data()));
    return out;
}

}  // namespace mail
