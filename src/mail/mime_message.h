#pragma once

// A stored text read as a mail: header lines with their encoded words decoded, the text to show
// and the attachments, on GMime. Texts go in and come out as UTF-8, as the store layer gives
// them; output lines end in "\n".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

// One header field of the top-level message, its value unfolded and decoded.
struct HeaderField {
    std::string name;   // as written
    std::string value;  // leading and trailing white space removed
};

// A part that is not shown as text, in the order the parts appear in the mail.
struct Attachment {
    std::string name;         // the file name the mail gives it, decoded; may be empty
    std::string contentType;  // "type/subtype", lower-cased
    std::size_t size = 0;     // bytes once the transfer encoding is undone
};

struct DecodedMail {
    // True when the stored text is already decoded (isAlreadyDecoded) and is shown as stored.
    bool alreadyDecoded = false;
    // The top-level header fields, in order. Empty when the text has no header section.
    std::vector<HeaderField> headers;
    // The header section as the display shows it, each line ending in "\n": the stored lines,
    // except that a field with encoded words is written on one line, decoded ("Subject: 会議").
    std::string headerText;
    // The text to read: the preferred text part converted to UTF-8 (HTML as plain text),
    // forwarded messages after it with their main header lines.
    std::string text;
    std::vector<Attachment> attachments;
    // headerText, the empty line and text; exactly the stored text (line breaks as "\n") when
    // nothing in it needed decoding. This is what the header filter runs over.
    std::string displayText;

    // The decoded value of the first field of that name (ASCII case-insensitive), or nullptr.
    const std::string* header(std::string_view name) const;
};

// What a caller reads of a decoding. What it leaves out is not worked out and stays empty in
// DecodedMail; the rest is the same as with everything asked for (one parse, the same rules).
struct DecodeNeeds {
    // headerText and displayText.
    bool display = true;
    // Each attachment's size; else 0 (its name and type are always there).
    bool attachmentSizes = true;
    // The fields that headers holds: every top-level field, or only those of these names
    // (ASCII case-insensitive), in the mail's order.
    std::optional<std::vector<std::string>> fields;

    // What the window shows: the display text, the attachments' names, types and sizes; no
    // fields.
    static DecodeNeeds shown();
    // What a search reads: the Subject and From fields, the text and the attachments' names.
    static DecodeNeeds searched();
};

// Decodes a stored text. Never throws on bad input: bad MIME gives a best-effort result.
DecodedMail decodeMail(std::string_view storedText, const DecodeNeeds& needs);
// Everything: decodeMail(storedText, DecodeNeeds{}).
DecodedMail decodeMail(std::string_view storedText);

// Whether decodeMail shows a text (its line ends "\n") exactly as it stands, with no
// attachments, told without parsing it as MIME: true for a plain mail, header fields of plain
// names and no Content- field among them, no encoded word anywhere, and a body that reads as
// itself. false says only that decodeMail has to be asked. Cheap beside decodeMail, which
// starts GMime.
bool showsAsStored(std::string_view text);

// Whether the store already converted the text, so that decoding must leave it alone: some part
// holds characters beyond ASCII while its header declares a form that only ever carries ASCII
// (base64 or quoted-printable, a 7-bit charset such as ISO-2022-JP), or a part declared base64
// holds text that is not base64.
bool isAlreadyDecoded(std::string_view storedText);

// A header value (a Subject, a sender name) with RFC 2047 encoded words decoded; text without
// encoded words comes back unchanged. A word whose charset is unknown or whose bytes are bad
// stays as written.
std::string decodeHeaderValue(std::string_view value);

// The decoded bytes of attachment number index (0-based, in DecodedMail::attachments order) of
// a stored text; nullopt when there is no such attachment.
std::optional<std::string> attachmentContent(std::string_view storedText, std::size_t index);

// A file name made safe to offer in a save dialog: no path separators, no "..", no control
// characters, no leading dots or trailing dots and spaces, at most 200 bytes of UTF-8; fallback
// when nothing is left.
std::string safeFileName(std::string_view name, std::string_view fallback = "attachment");

// The stored text as the bytes the host program read off the wire: the text in code page 932.
// nullopt when a character of it has no code page 932 form.
std::optional<std::string> storedBytes(std::string_view storedText);

// A text's line ends (CR LF, or CR alone) as LF.
std::string withLfLineEnds(std::string_view text);

}  // namespace mail
