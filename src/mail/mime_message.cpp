#include "mail/mime_message.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "mail/charsets.h"
#include "mail/encoded_words.h"
#include "mail/gmime_handles.h"
#include "mail/html_text.h"
#include "mail/text_part.h"
#include "store/ascii.h"

namespace mail {

void startGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

// Walking stops below this depth of nested parts; deeper parts are left out.
constexpr int kMaxDepth = 100;

using store::ascii::lower;

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lower(a) == lower(b);
}

// A stored text parsed by GMime. The text is kept with its line breaks made "\n", and every
// offset GMime reports is into it.
struct Parsed {
    std::string text;
    GPtr<GMimeStream> stream;
    GPtr<GMimeParser> parser;
    GPtr<GMimeMessage> message;
    std::size_t headersEnd = 0;  // end of the top-level header lines, their last "\n" included
    std::size_t bodyBegin = 0;   // after the empty line that ends them; text.size() when none
};

Parsed parse(std::string_view storedText) {
    startGMime();
    Parsed p;
    p.text = withLfLineEnds(storedText);
    p.stream.reset(g_mime_stream_mem_new_with_buffer(p.text.data(), p.text.size()));
    p.parser.reset(g_mime_parser_new_with_stream(p.stream.get()));
    g_mime_parser_set_format(p.parser.get(), GMIME_FORMAT_MESSAGE);
    p.message.reset(g_mime_parser_construct_message(p.parser.get(), nullptr));
    const gint64 end = g_mime_parser_get_headers_end(p.parser.get());
    if (end < 0 || static_cast<std::size_t>(end) > p.text.size()) {
        p.headersEnd = p.bodyBegin = p.text.size();
    } else {
        p.headersEnd = static_cast<std::size_t>(end);
        p.bodyBegin = p.headersEnd < p.text.size() && p.text[p.headersEnd] == '\n'
                          ? p.headersEnd + 1
                          : p.headersEnd;
    }
    return p;
}

std::string streamBytes(GMimeStream* source) {
    GPtr<GMimeStream> sink(g_mime_stream_mem_new());
    g_mime_stream_reset(source);
    g_mime_stream_write_to_stream(source, sink.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The part's content with the transfer encoding undone.
std::string decodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GPtr<GMimeStream> sink(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, sink.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The part's content as stored, transfer encoding and all.
std::string rawContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content || !g_mime_data_wrapper_get_stream(content))
        return {};
    return streamBytes(g_mime_data_wrapper_get_stream(content));
}

bool transferEncoded(GMimePart* part) {
    switch (g_mime_part_get_content_encoding(part)) {
        case GMIME_CONTENT_ENCODING_BASE64:
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        case GMIME_CONTENT_ENCODING_UUENCODE:
            return true;
        default:
            return false;
    }
}

std::string contentTypeOf(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type)
        return "text/plain";
    const char* media = g_mime_content_type_get_media_type(type);
    const char* sub = g_mime_content_type_get_media_subtype(type);
    return lower(std::string(media ? media : "application") + "/" + (sub ? sub : "octet-stream"));
}

std::string charsetOf(GMimeObject* object) {
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    return charset ? trim(charset) : std::string();
}

bool isBase64Text(std::string_view raw) {
    return std::all_of(raw.begin(), raw.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '/' || c == '=' || c == '\n' || c == '\r' || c == ' ' || c == '\t';
    });
}

// Calls visit on every leaf part, down to kMaxDepth.
template <class Visit>
void forEachLeaf(GMimeObject* object, int depth, const Visit& visit) {
    if (!object || depth > kMaxDepth)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            forEachLeaf(g_mime_multipart_get_part(multipart, i), depth + 1, visit);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner)
            forEachLeaf(g_mime_message_get_mime_part(inner), depth + 1, visit);
    } else if (GMIME_IS_PART(object)) {
        visit(GMIME_PART(object));
    }
}

bool alreadyDecoded(const Parsed& p) {
    if (!p.message)
        return false;
    bool decoded = false;
    forEachLeaf(g_mime_message_get_mime_part(p.message.get()), 0, [&](GMimePart* part) {
        if (decoded)
            return;
        const std::string raw = rawContent(part);
        const bool eightBit = !isAscii(raw);
        const GMimeContentEncoding encoding = g_mime_part_get_content_encoding(part);
        if (eightBit && (transferEncoded(part) || sevenBitCharset(charsetOf(GMIME_OBJECT(part)))))
            decoded = true;
        else if (encoding == GMIME_CONTENT_ENCODING_BASE64 && !isBase64Text(raw))
            decoded = true;
    });
    return decoded;
}

PartText convertedText(GMimePart* part, const std::string& charset) {
    const bool encoded = transferEncoded(part);
    return textAsUtf8(encoded ? decodedContent(part) : rawContent(part), encoded, charset);
}

PartText partText(GMimePart* part, bool html) {
    std::string charset = charsetOf(GMIME_OBJECT(part));
    if (html && charset.empty())
        charset = htmlMetaCharset(rawContent(part));
    PartText out = convertedText(part, charset);
    if (html) {
        out.text = htmlToText(out.text);
        out.identity = false;
    }
    return out;
}

std::string filenameOf(GMimePart* part) {
    const char* name = g_mime_part_get_filename(part);
    if (!name)
        return {};
    std::string n = name;
    if (n.find("=?") != std::string::npos)
        n = decodeEncodedWords(n);
    // GMime gives the bytes of an RFC 2231 value as they are when its charset fails them.
    if (!isValidUtf8(n))
        n = validUtf8(n);
    return n;
}

bool isAttachmentPart(GMimePart* part, const std::string& type) {
    GMimeContentDisposition* disposition =
        g_mime_object_get_content_disposition(GMIME_OBJECT(part));
    if (disposition && g_mime_content_disposition_is_attachment(disposition))
        return true;
    if (g_mime_part_get_filename(part))
        return true;
    return type != "text/plain" && type != "text/html";
}

// The fields of a header list, with their offsets, decoded.
struct RawField {
    gint64 offset = -1;
    std::string rawName;
    std::string rawValue;
    HeaderField field;
};

void collectFields(GMimeObject* object, std::vector<RawField>& out, bool decode) {
    if (!object)
        return;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        RawField f;
        f.offset = g_mime_header_get_offset(header);
        const char* rawName = g_mime_header_get_raw_name(header);
        const char* rawValue = g_mime_header_get_raw_value(header);
        f.rawName = rawName ? rawName : "";
        f.rawValue = rawValue ? rawValue : "";
        f.field.name = trim(f.rawName);
        if (decode) {
            f.field.value = trim(decodeEncodedWords(f.rawValue));
        } else {
            std::string unfolded;
            for (char c : f.rawValue)
                if (c != '\n')
                    unfolded += c;
            f.field.value = trim(unfolded);
        }
        out.push_back(std::move(f));
    }
}

// The top-level fields: GMime keeps the Content- fields with the top part, the others with
// the message; in stored order.
std::vector<RawField> topFields(const Parsed& p, bool decode) {
    std::vector<RawField> fields;
    if (!p.message)
        return fields;
    collectFields(GMIME_OBJECT(p.message.get()), fields, decode);
    collectFields(g_mime_message_get_mime_part(p.message.get()), fields, decode);
    std::stable_sort(fields.begin(), fields.end(),
                     [](const RawField& a, const RawField& b) { return a.offset < b.offset; });
    return fields;
}

// The header section with each field that has encoded words on one line, decoded.
std::string decodedHeaderText(const Parsed& p, const std::vector<RawField>& fields) {
    const std::string_view section = std::string_view(p.text).substr(0, p.headersEnd);
    std::string out;
    out.reserve(section.size());
    std::size_t written = 0;
    for (const RawField& f : fields) {
        if (f.rawValue.find("=?") == std::string::npos || f.offset < 0)
            continue;
        // A field whose "=?" begins no word that decodes stays as stored, folding and all.
        std::string unfolded;
        for (char c : f.rawValue)
            if (c != '\n')
                unfolded += c;
        if (trim(unfolded) == f.field.value)
            continue;
        const auto at = static_cast<std::size_t>(f.offset);
        const std::string whole = f.rawName + ":" + f.rawValue;
        if (at < written || section.compare(at, whole.size(), whole) != 0)
            continue;
        std::string_view lead = f.rawValue;
        lead = lead.substr(0, std::min(lead.find_first_not_of(" \t"), lead.size()));
        out.append(section, written, at - written);
        out += f.rawName + ":" + std::string(lead) + f.field.value;
        if (!f.rawValue.empty() && f.rawValue.back() == '\n')
            out += '\n';
        written = at + whole.size();
    }
    out.append(section, written, std::string_view::npos);
    return out;
}

// Gathers the text to show and the attachments of a part tree.
class Walker {
  public:
    std::string text;
    std::vector<Attachment> attachments;
    std::vector<GMimePart*> attachmentParts;
    bool identity = true;  // the text is the top part's stored content unchanged
    GMimeObject* top = nullptr;

    void walk(GMimeObject* object, int depth) {
        if (!object || depth > kMaxDepth)
            return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            if (contentTypeOf(object) == "multipart/alternative") {
                walk(preferredAlternative(multipart), depth + 1);
                return;
            }
            for (int i = 0; i < count; ++i)
                walk(g_mime_multipart_get_part(multipart, i), depth + 1);
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            identity = false;
            if (!inner)
                return;
            separate();
            text += "---------- Forwarded message ----------\n";
            std::vector<RawField> fields;
            collectFields(GMIME_OBJECT(inner), fields, true);
            for (const char* name : {"From", "Date", "Subject", "To", "Cc"})
                for (const RawField& f : fields)
                    if (equalsNoCase(f.field.name, name)) {
                        text += f.field.name + ": " + f.field.value + "\n";
                        break;
                    }
            walk(g_mime_message_get_mime_part(inner), depth + 1);
        } else if (GMIME_IS_PART(object)) {
            leaf(GMIME_PART(object));
        }
    }

  private:
    bool haveText_ = false;

    void separate() {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        if (!text.empty())
            text += '\n';
    }

    static GMimeObject* preferredAlternative(GMimeMultipart* multipart) {
        const int count = g_mime_multipart_get_count(multipart);
        GMimeObject* html = nullptr;
        GMimeObject* other = nullptr;
        for (int i = 0; i < count; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            const std::string type = contentTypeOf(child);
            if (type == "text/plain")
                return child;
            if (type == "text/html" && !html)
                html = child;
            else if (!other && GMIME_IS_MULTIPART(child))
                other = child;
        }
        if (html)
            return html;
        if (other)
            return other;
        return count > 0 ? g_mime_multipart_get_part(multipart, count - 1) : nullptr;
    }

    void leaf(GMimePart* part) {
        const std::string type = contentTypeOf(GMIME_OBJECT(part));
        const bool html = type == "text/html";
        if (!isAttachmentPart(part, type) && (!haveText_ || !html)) {
            PartText body = partText(part, html);
            if (haveText_ || GMIME_OBJECT(part) != top || !body.identity)
                identity = false;
            separate();
            text += body.text;
            haveText_ = true;
            return;
        }
        identity = false;
        Attachment a;
        a.name = filenameOf(part);
        a.contentType = type;
        a.size = decodedContent(part).size();
        attachments.push_back(std::move(a));
        attachmentParts.push_back(part);
    }
};

}  // namespace

const std::string* DecodedMail::header(std::string_view name) const {
    for (const HeaderField& f : headers)
        if (equalsNoCase(f.name, name))
            return &f.value;
    return nullptr;
}

DecodedMail decodeMail(std::string_view storedText) {
    Parsed p = parse(storedText);
    DecodedMail mail;
    const std::string_view text = p.text;
    const std::string_view separator = text.substr(p.headersEnd, p.bodyBegin - p.headersEnd);
    const std::string_view body = text.substr(p.bodyBegin);
    if (!p.message) {
        mail.text = p.text;
        mail.displayText = p.text;
        return mail;
    }
    mail.alreadyDecoded = alreadyDecoded(p);
    const std::vector<RawField> fields = topFields(p, !mail.alreadyDecoded);
    for (const RawField& f : fields)
        mail.headers.push_back(f.field);
    if (mail.alreadyDecoded) {
        mail.headerText = std::string(text.substr(0, p.headersEnd));
        mail.text = std::string(body);
        mail.displayText = p.text;
        return mail;
    }
    mail.headerText = decodedHeaderText(p, fields);
    Walker walker;
    walker.top = g_mime_message_get_mime_part(p.message.get());
    walker.walk(walker.top, 0);
    if (!walker.identity && !walker.text.empty() && walker.text.back() != '\n')
        walker.text += '\n';
    mail.text = walker.identity ? std::string(body) : std::move(walker.text);
    mail.attachments = std::move(walker.attachments);
    mail.displayText = mail.headerText;
    mail.displayText += separator;
    mail.displayText += mail.text;
    return mail;
}

bool isAlreadyDecoded(std::string_view storedText) {
    return alreadyDecoded(parse(storedText));
}

std::string decodeHeaderValue(std::string_view value) {
    if (value.find("=?") == std::string_view::npos)
        return std::string(value);
    return trim(decodeEncodedWords(value));
}

std::optional<std::string> attachmentContent(std::string_view storedText, std::size_t index) {
    Parsed p = parse(storedText);
    if (!p.message || alreadyDecoded(p))
        return std::nullopt;
    Walker walker;
    walker.top = g_mime_message_get_mime_part(p.message.get());
    walker.walk(walker.top, 0);
    if (index >= walker.attachmentParts.size())
        return std::nullopt;
    return decodedContent(walker.attachmentParts[index]);
}

std::string safeFileName(std::string_view name, std::string_view fallback) {
    std::string out;
    for (char c : validUtf8(name)) {
        const auto u = static_cast<unsigned char>(c);
        const bool unsafe = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' ||
                            c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        out += unsafe ? '_' : c;
    }
    if (out.size() > 200) {
        // Cut at a character boundary, keeping a short extension.
        const std::size_t dot = out.rfind('.');
        const std::string ext =
            dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : "";
        std::size_t cut = 200 - ext.size();
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out = out.substr(0, cut) + ext;
    }
    // No "..": runs of dots become one; no dots or spaces at either end.
    std::string collapsed;
    for (char c : out)
        if (!(c == '.' && !collapsed.empty() && collapsed.back() == '.'))
            collapsed += c;
    out = std::move(collapsed);
    while (!out.empty() && (out.front() == '.' || out.front() == ' '))
        out.erase(out.begin());
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    if (out.empty())
        return fallback == "attachment" ? std::string(fallback) : safeFileName(fallback);
    return out;
}

std::optional<std::string> storedBytes(std::string_view storedText) {
    return utf8ToCp932(storedText);
}

}  // namespace mail
