// Building the export form of a stored text; see outgoing_message.h.
#include "mail/outgoing_message.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mail/charsets.h"
#include "mail/gmime_handles.h"
#include "mail/mime_message.h"
#include "store/ascii.h"

namespace mail {

namespace {

struct GFree {
    void operator()(char* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

bool hasNonAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// The length of a field name at the start of `line` followed by ":", or 0.
std::size_t fieldNameLength(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':')
        ++i;
    return i > 0 && i < line.size() && line[i] == ':' ? i : 0;
}

// The header section of an LF text: up to (not including) the empty line that ends it, or the
// whole text when there is none. Empty when the first line is not a field.
std::string_view headerSection(std::string_view lf) {
    if (fieldNameLength(lf.substr(0, lf.find('\n'))) == 0)
        return {};
    if (lf.substr(0, 1) == "\n")
        return {};
    const std::size_t end = lf.find("\n\n");
    return end == std::string_view::npos ? lf : lf.substr(0, end + 1);
}

// The unfolded value of the first field of that name in a header section, or nullopt.
std::optional<std::string> fieldValue(std::string_view header, std::string_view name) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find('\n', pos);
        if (end == std::string_view::npos)
            end = header.size();
        const std::string_view line = header.substr(pos, end - pos);
        const std::size_t n = fieldNameLength(line);
        if (n > 0 && store::ascii::equalsIgnoringCase(line.substr(0, n), name)) {
            std::string value(line.substr(n + 1));
            pos = end + 1;
            while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) {
                end = header.find('\n', pos);
                if (end == std::string_view::npos)
                    end = header.size();
                value += header.substr(pos, end - pos);
                pos = end + 1;
            }
            return value;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::string firstAddress(InternetAddressList* list) {
    if (!list)
        return {};
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            if (addr && *addr)
                return addr;
        }
    }
    return {};
}

std::string firstAddress(std::string_view headerValue) {
    const std::string value(headerValue);
    GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, value.c_str()));
    return firstAddress(list.get());
}

std::string senderAddress(const MessageFacts& facts) {
    if (facts.userId.find('@') != std::string::npos)
        return facts.userId;
    return facts.userId.empty() ? std::string() : facts.userId + "@localhost";
}

std::string toString(GMimeObject* object) {
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_UNIX);
    GString_ text(g_mime_object_to_string(object, options));
    g_mime_format_options_free(options);
    return text ? std::string(text.get()) : std::string();
}

// A raw header value on one line, without the white space around it.
std::string unfolded(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        if (c != '\n' && c != '\r')
            out += c;
    }
    const std::size_t first = out.find_first_not_of(" \t");
    const std::size_t last = out.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

// The text of a raw 8-bit value as its sender meant it: the store read its bytes as code page
// 932, so they are taken back to those bytes and read in the charset declared (or detected).
std::string asSent(const std::string& storeText, std::string_view charset) {
    const auto bytes = utf8ToCp932(storeText);
    if (!bytes)
        return storeText;
    const std::string detected = charset.empty() ? detectCharset(*bytes) : std::string(charset);
    const auto converted = convertToUtf8(*bytes, detected);
    return converted ? converted->text : storeText;
}

bool isUnstructured(std::string_view name) {
    return store::ascii::equalsIgnoringCase(name, "Subject") ||
           store::ascii::equalsIgnoringCase(name, "Comments") ||
           (name.size() > 2 && (name[0] == 'X' || name[0] == 'x') && name[1] == '-');
}

// The whole value as UTF-8 base64 encoded words on folded lines (" =?UTF-8?B?…?=\n =?…"),
// as a raw header value: used where the value holds text that looks like an encoded word,
// which RFC 2047 wants encoded too.
std::string encodedWords(std::string_view value) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t pos = 0;
    while (pos < value.size()) {
        // At most 45 bytes (60 base64 characters) a word, cut at a character boundary.
        std::size_t end = std::min(value.size(), pos + 45);
        while (end < value.size() && end > pos + 1 &&
               (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
            --end;
        const std::string_view chunk = value.substr(pos, end - pos);
        std::string word = "=?UTF-8?B?";
        for (std::size_t i = 0; i < chunk.size(); i += 3) {
            unsigned v = static_cast<unsigned char>(chunk[i]) << 16;
            if (i + 1 < chunk.size())
                v |= static_cast<unsigned char>(chunk[i + 1]) << 8;
            if (i + 2 < chunk.size())
                v |= static_cast<unsigned char>(chunk[i + 2]);
            word += kAlphabet[(v >> 18) & 63];
            word += kAlphabet[(v >> 12) & 63];
            word += i + 1 < chunk.size() ? kAlphabet[(v >> 6) & 63] : '=';
            word += i + 2 < chunk.size() ? kAlphabet[v & 63] : '=';
        }
        word += "?=";
        out += (out.empty() ? " " : "\n ") + word;
        pos = end;
    }
    return out + "\n";
}

// Re-encodes every header of the object whose stored value holds non-ASCII characters: the
// store decoded it, so it goes out as RFC 2047 words (structured fields keep their form).
void encodeHeaders(GMimeObject* object, bool rawBytes) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int n = g_mime_header_list_get_count(headers);
    for (int i = 0; i < n; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        const char* raw = g_mime_header_get_raw_value(h);
        if (raw && hasNonAscii(raw)) {
            // The stored value is the text to carry: anything in it that looks like an
            // encoded word was not one to the store, and is encoded again as it stands.
            const std::string value = rawBytes ? asSent(unfolded(raw), {}) : unfolded(raw);
            if (isUnstructured(g_mime_header_get_name(h)) && value.find("=?") != std::string::npos)
                g_mime_header_set_raw_value(h, encodedWords(value).c_str());
            else
                g_mime_header_set_value(h, nullptr, value.c_str(), "UTF-8");
        }
    }
}

bool isBase64Text(std::string_view s) {
    for (char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=' || c == '\n' ||
                        c == '\r' || c == ' ' || c == '\t';
        if (!ok)
            return false;
    }
    return true;
}

// 8bit when the text fits it (lines of at most 998 bytes, no NUL); else quoted-printable for
// text and base64 for anything else.
GMimeContentEncoding encodingFor(std::string_view content, bool text) {
    std::size_t line = 0;
    bool fits = true;
    for (char c : content) {
        if (c == '\n') {
            line = 0;
        } else if (c == '\0' || c == '\r' || ++line > 998) {
            fits = false;
            break;
        }
    }
    if (fits)
        return GMIME_CONTENT_ENCODING_8BIT;
    return text ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE : GMIME_CONTENT_ENCODING_BASE64;
}

std::string streamText(GMimeStream* stream) {
    g_mime_stream_reset(stream);
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_stream_write_to_stream(stream, mem.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    std::string out(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_mime_stream_reset(stream);
    return out;
}

// A leaf part whose content the store decoded (non-ASCII characters, or a base64 part whose
// content is no base64) is given that content as UTF-8 with a transfer encoding that fits.
void encodeLeaf(GMimePart* part, bool rawBytes) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return;
    GMimeStream* stream = g_mime_data_wrapper_get_stream(wrapper);
    const std::string content = streamText(stream);
    const GMimeContentEncoding declared = g_mime_data_wrapper_get_encoding(wrapper);
    const bool decoded = hasNonAscii(content) ||
                         (declared == GMIME_CONTENT_ENCODING_BASE64 && !isBase64Text(content));
    if (!decoded)
        return;
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
    const bool text = type && g_mime_content_type_is_type(type, "text", "*");
    std::string utf8 = content;
    if (rawBytes && text) {
        const char* charset = g_mime_content_type_get_parameter(type, "charset");
        utf8 = asSent(content, charset ? charset : "");
    }
    GPtr<GMimeStream> plain(g_mime_stream_mem_new_with_buffer(utf8.data(), utf8.size()));
    GPtr<GMimeDataWrapper> rewrapped(
        g_mime_data_wrapper_new_with_stream(plain.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, rewrapped.get());
    if (text)
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "UTF-8");
    g_mime_part_set_content_encoding(part, encodingFor(utf8, text));
}

void encodeTree(GMimeObject* object, bool rawBytes) {
    if (!object)
        return;
    encodeHeaders(object, rawBytes);
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < n; ++i)
            encodeTree(g_mime_multipart_get_part(multipart, i), rawBytes);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner) {
            encodeHeaders(GMIME_OBJECT(inner), rawBytes);
            encodeTree(g_mime_message_get_mime_part(inner), rawBytes);
        }
    } else if (GMIME_IS_PART(object)) {
        encodeLeaf(GMIME_PART(object), rawBytes);
    }
}

// Inserts a field at the end of the header section of an LF message.
std::string withField(std::string message, std::string_view header, const std::string& field) {
    std::size_t at = header.size();
    // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on inserting "literal".
    std::string line;
    if (at > 0 && message[at - 1] != '\n')
        line += '\n';
    line += field;
    line += '\n';
    message.insert(at, line);
    return message;
}

bool isAddressField(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "From",        "To",        "Cc",        "Bcc",        "Reply-To",     "Sender",
        "Resent-From", "Resent-To", "Resent-Cc", "Resent-Bcc", "Resent-Sender"};
    for (std::string_view n : kNames) {
        if (store::ascii::equalsIgnoringCase(name, n))
            return true;
    }
    return false;
}

// The charset of a Content-Type value that is text/plain with no parameter but the charset
// ("" when it has none); nullopt for anything else.
std::optional<std::string> plainTextCharset(const std::string& value) {
    std::string v;
    for (char c : store::ascii::lower(value)) {
        if (c != ' ' && c != '\t')
            v += c;
    }
    if (v.rfind("text/plain", 0) != 0)
        return std::nullopt;
    std::string rest = v.substr(10);
    while (!rest.empty() && rest.back() == ';')
        rest.pop_back();
    if (rest.empty())
        return std::string();
    if (rest.rfind(";charset=", 0) != 0)
        return std::nullopt;
    std::string charset = rest.substr(9);
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
        charset = charset.substr(1, charset.size() - 2);
    if (charset.empty() || charset.find_first_of(";\"=") != std::string::npos)
        return std::nullopt;
    return charset;
}

bool fitsEightBit(std::string_view text) {
    std::size_t line = 0;
    for (char c : text) {
        if (c == '\n')
            line = 0;
        else if (c == '\0' || c == '\r' || ++line > 998)
            return false;
    }
    return true;
}

// The message of a single-part text/plain text without going through a MIME tree: each field
// as written unless it holds non-ASCII characters, the Content-Type and Content-Transfer-
// Encoding made true for a UTF-8 body. nullopt when the text is anything else (a multipart, a
// field that this does not encode); the MIME tree then does the work.
std::optional<OutgoingMessage> singlePart(const std::string& lf, std::string_view header,
                                          bool rawBytes, const MessageFacts& facts) {
    struct Field {
        std::string_view name;
        std::string_view text;  // the whole field, folded lines and line end included
    };
    std::vector<Field> fields;
    for (std::size_t pos = 0; pos < header.size();) {
        std::size_t end = header.find('\n', pos);
        end = end == std::string_view::npos ? header.size() : end + 1;
        if (header[pos] == ' ' || header[pos] == '\t') {
            if (fields.empty())
                return std::nullopt;
            fields.back().text = header.substr(fields.back().text.data() - header.data(),
                                               end - (fields.back().text.data() - header.data()));
        } else {
            const std::size_t n = fieldNameLength(header.substr(pos, end - pos));
            if (n == 0)
                return std::nullopt;
            fields.push_back({header.substr(pos, n), header.substr(pos, end - pos)});
        }
        pos = end;
    }
    std::optional<std::string> charset;
    bool hasEncoding = false;
    for (const Field& f : fields) {
        if (store::ascii::equalsIgnoringCase(f.name, "Content-Type")) {
            charset = plainTextCharset(unfolded(f.text.substr(f.name.size() + 1)));
            if (!charset)
                return std::nullopt;
        } else if (store::ascii::equalsIgnoringCase(f.name, "Content-Transfer-Encoding")) {
            hasEncoding = true;
        }
    }
    const std::size_t bodyStart = std::min(lf.size(), header.size() + 1);
    std::string body = lf.substr(bodyStart);
    if (rawBytes && hasNonAscii(body))
        body = asSent(body, charset.value_or(""));
    if (!fitsEightBit(body) || (!charset && hasNonAscii(body)))
        return std::nullopt;
    const char* encoding = hasNonAscii(body) ? "8bit" : "7bit";

    std::string out;
    out.reserve(lf.size() + 512);
    std::string sender;
    bool hasDate = false;
    for (const Field& f : fields) {
        const std::string_view name = f.name;
        hasDate = hasDate || store::ascii::equalsIgnoringCase(name, "Date");
        if (store::ascii::equalsIgnoringCase(name, "Content-Type")) {
            out += std::string(name) + ": text/plain; charset=UTF-8\n";
            if (!hasEncoding)
                out += std::string("Content-Transfer-Encoding: ") + encoding + "\n";
            continue;
        }
        if (store::ascii::equalsIgnoringCase(name, "Content-Transfer-Encoding")) {
            out += std::string(name) + ": " + encoding + "\n";
            continue;
        }
        const std::string_view rawValue = f.text.substr(name.size() + 1);
        if (!hasNonAscii(rawValue)) {
            out.append(f.text);
            if (out.back() != '\n')
                out += '\n';
            if (sender.empty() && store::ascii::equalsIgnoringCase(name, "From"))
                sender = firstAddress(unfolded(rawValue));
            continue;
        }
        const std::string value =
            rawBytes ? asSent(unfolded(rawValue), {}) : unfolded(std::string(rawValue));
        if (isUnstructured(name)) {
            out += std::string(name) + ":" + encodedWords(value);
        } else if (isAddressField(name)) {
            GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, value.c_str()));
            if (!list || internet_address_list_length(list.get()) == 0)
                return std::nullopt;
            GString_ text(internet_address_list_to_string(list.get(), nullptr, TRUE));
            if (!text || hasNonAscii(text.get()) || std::strlen(text.get()) > 900)
                return std::nullopt;
            out += std::string(name) + ": " + text.get() + "\n";
            if (sender.empty() && store::ascii::equalsIgnoringCase(name, "From"))
                sender = firstAddress(list.get());
        } else {
            return std::nullopt;
        }
    }
    if (!hasDate && !facts.date.empty())
        out += "Date: " + facts.date + "\n";
    out += '\n';
    out += body;
    return OutgoingMessage{std::move(out), sender.empty() ? senderAddress(facts) : sender};
}

OutgoingMessage fromFacts(const MessageFacts& facts, std::string_view body) {
    GPtr<GMimeMessage> message(g_mime_message_new(FALSE));
    GMimeObject* object = GMIME_OBJECT(message.get());
    const std::string address = senderAddress(facts);
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM,
                               facts.userName.empty() ? nullptr : facts.userName.c_str(),
                               address.c_str());
    g_mime_message_set_subject(message.get(), facts.subject.c_str(), "UTF-8");
    if (!facts.date.empty())
        g_mime_object_append_header(object, "Date", facts.date.c_str(), nullptr);
    g_mime_object_append_header(object, "MIME-Version", "1.0", nullptr);
    GPtr<GMimeTextPart> text(g_mime_text_part_new_with_subtype("plain"));
    const std::string content(body);
    g_mime_text_part_set_text(text.get(), content.c_str());
    g_mime_text_part_set_charset(text.get(), "UTF-8");
    g_mime_part_set_content_encoding(GMIME_PART(text.get()), encodingFor(content, true));
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(text.get()));
    return {toString(object), address};
}

}  // namespace

OutgoingMessage buildOutgoingMessage(std::optional<std::string_view> storedText,
                                     const MessageFacts& facts) {
    startGMime();
    if (!storedText || storedText->empty())
        return fromFacts(facts, {});
    const std::string lf = withLfLineEnds(*storedText);
    const std::string_view header = headerSection(lf);
    if (header.empty())
        return fromFacts(facts, lf);

    const bool decoded = isAlreadyDecoded(lf);
    if (!decoded && !hasNonAscii(lf)) {
        // Raw MIME in 7 bits: the message as the host program received it. (Raw MIME with
        // 8-bit header or body bytes in a legacy charset is encoded again like a decoded text,
        // since headers must be 7-bit and readers would not all read code page 932 right.)
        std::string bytes = lf;
        const std::string_view rawHeader = headerSection(bytes);
        std::string sender;
        if (auto from = fieldValue(rawHeader, "From"))
            sender = firstAddress(*from);
        if (!fieldValue(rawHeader, "Date") && !facts.date.empty())
            bytes = withField(std::move(bytes), rawHeader, "Date: " + facts.date);
        return {std::move(bytes), sender.empty() ? senderAddress(facts) : sender};
    }

    if (auto simple = singlePart(lf, header, !decoded, facts))
        return std::move(*simple);

    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(lf.data(), lf.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        return fromFacts(facts, lf);
    GMimeObject* object = GMIME_OBJECT(message.get());
    // Raw MIME with 8-bit bytes: the store's text is its code page 932 reading of them.
    const bool rawBytes = !decoded;
    encodeHeaders(object, rawBytes);
    encodeTree(g_mime_message_get_mime_part(message.get()), rawBytes);
    const bool hasDate = g_mime_header_list_contains(g_mime_object_get_header_list(object), "Date");
    std::string sender = firstAddress(g_mime_message_get_from(message.get()));
    std::string bytes = toString(object);
    if (!hasDate && !facts.date.empty())
        bytes = withField(bytes, headerSection(bytes), "Date: " + facts.date);
    return {std::move(bytes), sender.empty() ? senderAddress(facts) : sender};
}

}  // namespace mail
