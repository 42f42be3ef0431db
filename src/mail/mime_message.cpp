#include "mail/mime_message.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A stored text parsed by GMime. The text is kept with its line breaks made "\n", in the
// buffer GMime's stream reads, and every offset GMime reports is into it.
struct Parsed {
    GPtr<GMimeStream> stream;
    GPtr<GMimeParser> parser;
    GPtr<GMimeMessage> message;
    const GByteArray* bytes = nullptr;  // the stream's buffer
    std::string_view text;              // its bytes
    std::size_t headersEnd = 0;  // end of the top-level header lines, their last "\n" included
    std::size_t bodyBegin = 0;   // after the empty line that ends them; text.size() when none
};

Parsed parse(std::string_view storedText) {
    startGMime();
    Parsed p;
    // Written straight into the stream's buffer (one byte more, so that it is never null).
    GByteArray* bytes = g_byte_array_sized_new(static_cast<guint>(storedText.size() + 1));
    g_byte_array_set_size(bytes, static_cast<guint>(storedText.size()));
    g_byte_array_set_size(bytes, static_cast<guint>(writeWithLfLineEnds(
                                     storedText, reinterpret_cast<char*>(bytes->data))));
    p.stream.reset(g_mime_stream_mem_new_with_byte_array(bytes));
    p.bytes = bytes;
    p.text = std::string_view(reinterpret_cast<const char*>(bytes->data), bytes->len);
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

// The part's content as stored, transfer encoding and all: a view of the parsed text where
// GMime's stream of it is a window on that text (as for every part of a text parsed here),
// else a copy kept in spare.
std::string_view storedContent(GMimePart* part, const Parsed& p, std::string& spare) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!stream)
        return {};
    if (GMIME_IS_STREAM_MEM(stream) &&
        g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream)) == p.bytes) {
        const auto size = static_cast<gint64>(p.text.size());
        const gint64 end = stream->bound_end < 0 ? size : std::min(stream->bound_end, size);
        const gint64 start = std::clamp<gint64>(stream->bound_start, 0, end);
        return p.text.substr(static_cast<std::size_t>(start),
                             static_cast<std::size_t>(end - start));
    }
    spare = streamBytes(stream);
    return spare;
}

// The part's content with the transfer encoding undone, by GMime's decoders.
std::string decodedContent(GMimePart* part, const Parsed& p) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    std::string spare;
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
        encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
        // The steps of GMime's decoding filter, over the whole content at once.
        const std::string_view raw = storedContent(part, p, spare);
        GMimeEncoding state;
        g_mime_encoding_init_decode(&state, encoding);
        std::string out(
            g_mime_encoding_outlen(&state, raw.size()) + g_mime_encoding_outlen(&state, 0), '\0');
        std::size_t n = g_mime_encoding_step(&state, raw.data(), raw.size(), out.data());
        n += g_mime_encoding_flush(&state, "", 0, out.data() + n);
        out.resize(n);
        return out;
    }
    if (encoding != GMIME_CONTENT_ENCODING_UUENCODE)
        return std::string(storedContent(part, p, spare));
    // uuencode: GMime's filter also finds the "begin" line.
    GPtr<GMimeStream> sink(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, sink.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// What each byte is in a part's stored content.
enum ByteClass : unsigned char {
    kBase64Digit = 1,  // of base64's alphabet
    kNotBase64 = 2,    // not in base64 text (its alphabet, "=", white space and line breaks)
};

constexpr std::array<unsigned char, 256> kByteClass = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        const bool text = digit || c == '=' || c == '\n' || c == '\r' || c == ' ' || c == '\t';
        table[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>((digit ? kBase64Digit : 0) | (text ? 0 : kNotBase64));
    }
    return table;
}();

#if defined(__SSE2__)
// Sixteen bytes at a time: a lane of each mask is all ones where its byte is of the class.
struct Block {
    __m128i bytes;

    __m128i in(char lo, char hi) const {  // lo..hi, both ASCII
        return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(hi + 1))));
    }
    __m128i is(char c) const { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
    __m128i digit() const {  // A-Z and a-z as one range, "/" with 0-9
        const Block folded{_mm_or_si128(bytes, _mm_set1_epi8(0x20))};
        return _mm_or_si128(_mm_or_si128(folded.in('a', 'z'), in('/', '9')), is('+'));
    }
    __m128i base64Text() const {  // tab and line feed as one range
        return _mm_or_si128(_mm_or_si128(digit(), is('=')),
                            _mm_or_si128(_mm_or_si128(in('\t', '\n'), is('\r')), is(' ')));
    }
};

Block blockAt(const char* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
#endif

// Whether raw is base64 text: its alphabet, "=", white space and line breaks alone.
bool isBase64Text(std::string_view raw) {
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i text = _mm_set1_epi8(-1);
    for (; i + 16 <= raw.size(); i += 16)
        text = _mm_and_si128(text, blockAt(raw.data() + i).base64Text());
    if (_mm_movemask_epi8(text) != 0xFFFF)
        return false;
#endif
    for (; i < raw.size(); ++i)
        if (kByteClass[static_cast<unsigned char>(raw[i])] & kNotBase64)
            return false;
    return true;
}

// The length of GMime's base64 decoding of raw, counted without decoding it. Its decoder takes
// six bits from each character of the alphabet and skips any other, a whole quartet giving three
// bytes; the first "=" ends the data, giving one byte more after two characters of a quartet and
// two after three; without one, a quartet left unfinished gives nothing.
std::size_t base64DecodedSize(std::string_view raw) {
    const std::string_view data = raw.substr(0, raw.find('='));
    std::size_t digits = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each lane counts its digits up to 255 blocks, then the lanes are summed.
    while (i + 16 <= data.size()) {
        __m128i counts = _mm_setzero_si128();
        for (int block = 0; block < 255 && i + 16 <= data.size(); ++block, i += 16)
            counts = _mm_sub_epi8(counts, blockAt(data.data() + i).digit());
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        digits += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                  static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < data.size(); ++i)
        digits += kByteClass[static_cast<unsigned char>(data[i])] & kBase64Digit;
    std::size_t size = digits / 4 * 3;
    if (data.size() < raw.size() && digits % 4 > 1)
        size += digits % 4 - 1;
    return size;
}

// The size of the part's content with the transfer encoding undone.
std::size_t decodedSize(GMimePart* part, const Parsed& p) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return 0;
    std::string spare;
    switch (g_mime_data_wrapper_get_encoding(content)) {
        case GMIME_CONTENT_ENCODING_BASE64:
            return base64DecodedSize(storedContent(part, p, spare));
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        case GMIME_CONTENT_ENCODING_UUENCODE:
            return decodedContent(part, p).size();
        default:
            return storedContent(part, p, spare).size();
    }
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
        // Characters beyond ASCII under a form that only carries ASCII; for base64, anything but
        // base64 text (which has no such characters either).
        std::string spare;
        if (g_mime_part_get_content_encoding(part) == GMIME_CONTENT_ENCODING_BASE64)
            decoded = !isBase64Text(storedContent(part, p, spare));
        else if (transferEncoded(part) || sevenBitCharset(charsetOf(GMIME_OBJECT(part))))
            decoded = !isAscii(storedContent(part, p, spare));
    });
    return decoded;
}

PartText convertedText(GMimePart* part, const Parsed& p, const std::string& charset) {
    const bool encoded = transferEncoded(part);
    std::string spare;
    return textAsUtf8(
        encoded ? decodedContent(part, p) : std::string(storedContent(part, p, spare)), encoded,
        charset);
}

PartText partText(GMimePart* part, const Parsed& p, bool html) {
    std::string charset = charsetOf(GMIME_OBJECT(part));
    if (html && charset.empty()) {
        std::string spare;
        charset = htmlMetaCharset(storedContent(part, p, spare));
    }
    PartText out = convertedText(part, p, charset);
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

// A field's value with its line breaks removed.
std::string unfolded(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\n')
            out += c;
    return out;
}

// The fields of a header list, with their offsets; the value of each field that wanted picks
// (by its name) decoded, or, with decode false, unfolded.
struct RawField {
    gint64 offset = -1;
    std::string rawName;
    std::string rawValue;
    bool valued = false;  // field.value worked out
    HeaderField field;
};

template <class Wanted>
void collectFields(GMimeObject* object, std::vector<RawField>& out, bool decode,
                   const Wanted& wanted) {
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
        f.valued = wanted(f);
        if (f.valued)
            f.field.value = trim(decode ? decodeEncodedWords(f.rawValue) : unfolded(f.rawValue));
        out.push_back(std::move(f));
    }
}

bool named(std::string_view field, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return equalsNoCase(field, name); });
}

bool named(const RawField& f, const std::vector<std::string>& names) {
    return named(f.field.name, names);
}

// Whether headers holds the field.
bool inHeaders(const RawField& f, const DecodeNeeds& needs) {
    return !needs.fields || named(f, *needs.fields);
}

// Whether the display writes the field decoded: it has encoded words.
bool decodedInDisplay(const RawField& f, const DecodeNeeds& needs, bool decode) {
    return needs.display && decode && f.rawValue.find("=?") != std::string::npos;
}

// The top-level fields: GMime keeps the Content- fields with the top part, the others with
// the message; in stored order.
std::vector<RawField> topFields(const Parsed& p, bool decode, const DecodeNeeds& needs) {
    std::vector<RawField> fields;
    if (!p.message)
        return fields;
    const auto wanted = [&](const RawField& f) {
        return inHeaders(f, needs) || decodedInDisplay(f, needs, decode);
    };
    collectFields(GMIME_OBJECT(p.message.get()), fields, decode, wanted);
    collectFields(g_mime_message_get_mime_part(p.message.get()), fields, decode, wanted);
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
        if (!f.valued || f.rawValue.find("=?") == std::string::npos || f.offset < 0)
            continue;
        // A field whose "=?" begins no word that decodes stays as stored, folding and all.
        if (trim(unfolded(f.rawValue)) == f.field.value)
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

    Walker(const Parsed& parsed, bool sizes) : parsed_(parsed), sizes_(sizes) {}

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
            static const std::vector<std::string> kShown = {"From", "Date", "Subject", "To", "Cc"};
            std::vector<RawField> fields;
            collectFields(GMIME_OBJECT(inner), fields, true,
                          [](const RawField& f) { return named(f, kShown); });
            for (const std::string& name : kShown)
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
    const Parsed& parsed_;
    const bool sizes_;  // attachments' sizes worked out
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
            PartText body = partText(part, parsed_, html);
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
        a.size = sizes_ ? decodedSize(part, parsed_) : 0;
        attachments.push_back(std::move(a));
        attachmentParts.push_back(part);
    }
};

// A plain mail (readPlainMail) as decodeMail gives it without the display: its fields' values
// unfolded (they have no encoded word to decode, or are left alone in a text already decoded),
// its body as the text, no attachments.
DecodedMail plainDecoding(const std::string& text, const PlainMail& plain,
                          const DecodeNeeds& needs) {
    DecodedMail mail;
    mail.alreadyDecoded = plain.alreadyDecoded;
    for (const PlainMail::Field& f : plain.fields)
        if (!needs.fields || named(f.name, *needs.fields))
            mail.headers.push_back({std::string(f.name), trim(unfolded(f.value))});
    mail.text = text.substr(plain.bodyBegin);
    return mail;
}

}  // namespace

const std::string* DecodedMail::header(std::string_view name) const {
    for (const HeaderField& f : headers)
        if (equalsNoCase(f.name, name))
            return &f.value;
    return nullptr;
}

DecodeNeeds DecodeNeeds::shown() {
    DecodeNeeds needs;
    needs.fields.emplace();
    return needs;
}

DecodeNeeds DecodeNeeds::searched() {
    DecodeNeeds needs;
    needs.display = false;
    needs.attachmentSizes = false;
    needs.fields = {"Subject", "From"};
    return needs;
}

DecodedMail decodeMail(std::string_view storedText, const DecodeNeeds& needs) {
    // Without the display, a plain mail is read without GMime; with it, the window has made that
    // test already, and the whole decoding (the one the lighter ones are checked against) is
    // GMime's reading of every text.
    std::string lf;
    if (!needs.display) {
        lf = withLfLineEnds(storedText);
        if (const std::optional<PlainMail> plain = readPlainMail(lf))
            return plainDecoding(lf, *plain, needs);
        storedText = lf;
    }
    Parsed p = parse(storedText);
    DecodedMail mail;
    const std::string_view text = p.text;
    const std::string_view separator = text.substr(p.headersEnd, p.bodyBegin - p.headersEnd);
    const std::string_view body = text.substr(p.bodyBegin);
    if (!p.message) {
        mail.text = p.text;
        if (needs.display)
            mail.displayText = p.text;
        return mail;
    }
    mail.alreadyDecoded = alreadyDecoded(p);
    const std::vector<RawField> fields = topFields(p, !mail.alreadyDecoded, needs);
    for (const RawField& f : fields)
        if (inHeaders(f, needs))
            mail.headers.push_back(f.field);
    if (mail.alreadyDecoded) {
        if (needs.display) {
            mail.headerText = std::string(text.substr(0, p.headersEnd));
            mail.displayText = p.text;
        }
        mail.text = std::string(body);
        return mail;
    }
    Walker walker(p, needs.attachmentSizes);
    walker.top = g_mime_message_get_mime_part(p.message.get());
    walker.walk(walker.top, 0);
    if (!walker.identity && !walker.text.empty() && walker.text.back() != '\n')
        walker.text += '\n';
    mail.text = walker.identity ? std::string(body) : std::move(walker.text);
    mail.attachments = std::move(walker.attachments);
    if (needs.display) {
        mail.headerText = decodedHeaderText(p, fields);
        mail.displayText.reserve(mail.headerText.size() + separator.size() + mail.text.size());
        mail.displayText = mail.headerText;
        mail.displayText += separator;
        mail.displayText += mail.text;
    }
    return mail;
}

DecodedMail decodeMail(std::string_view storedText) {
    return decodeMail(storedText, DecodeNeeds{});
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
    Walker walker(p, false);
    walker.top = g_mime_message_get_mime_part(p.message.get());
    walker.walk(walker.top, 0);
    if (index >= walker.attachmentParts.size())
        return std::nullopt;
    return decodedContent(walker.attachmentParts[index], p);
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
