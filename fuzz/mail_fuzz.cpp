// Fuzzes the mail layer: the input, as UTF-8 (what the store gives), is a stored text. Checks
// that decoding gives valid UTF-8, that a text ruled already decoded is shown exactly as
// stored, that each listed attachment's bytes have its listed size, that offered file names
// are safe, that header values without encoded words come back unchanged, and that a text the
// plain mail test passes is one decodeMail shows exactly as stored, with no attachments, and
// that the lighter decodings (what the window shows, what a search reads) agree with the whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QString>

#include "mail/charsets.h"
#include "mail/mime_message.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mail invariant broken: %s\n", what);
    std::abort();
}

std::string unixBreaks(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
            .toStdString();
    const mail::DecodedMail m = mail::decodeMail(text);
    if (!mail::isValidUtf8(m.displayText) || !mail::isValidUtf8(m.text))
        fail("decoded text is not UTF-8");
    if (m.alreadyDecoded != mail::isAlreadyDecoded(text))
        fail("decodeMail and isAlreadyDecoded disagree");
    if (m.alreadyDecoded && m.displayText != unixBreaks(text))
        fail("an already decoded text was changed");
    for (const mail::HeaderField& f : m.headers)
        if (!mail::isValidUtf8(f.value))
            fail("a header value is not UTF-8");
    for (std::size_t i = 0; i < m.attachments.size() && i < 8; ++i) {
        const std::optional<std::string> bytes = mail::attachmentContent(text, i);
        if (!bytes || bytes->size() != m.attachments[i].size)
            fail("an attachment's bytes differ from its listed size");
        if (!mail::isValidUtf8(m.attachments[i].name) ||
            !mail::isValidUtf8(m.attachments[i].contentType))
            fail("an attachment's name or type is not UTF-8");
        const std::string name = mail::safeFileName(m.attachments[i].name);
        if (!mail::isValidUtf8(name) || name.size() > 200)
            fail("an offered file name is not UTF-8 or too long");
        if (name.empty() || name.find('/') != std::string::npos ||
            name.find('\\') != std::string::npos || name.find("..") != std::string::npos ||
            name.front() == '.')
            fail("an unsafe file name");
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                fail("a control character in a file name");
    }
    // The lighter decodings give what the whole one gives of what they hold.
    const mail::DecodedMail shown = mail::decodeMail(text, mail::DecodeNeeds::shown());
    const mail::DecodedMail searched = mail::decodeMail(text, mail::DecodeNeeds::searched());
    if (shown.displayText != m.displayText || searched.text != m.text ||
        searched.alreadyDecoded != m.alreadyDecoded ||
        shown.attachments.size() != m.attachments.size() ||
        searched.attachments.size() != m.attachments.size())
        fail("a lighter decoding differs from the whole one");
    for (std::size_t i = 0; i < m.attachments.size(); ++i)
        if (shown.attachments[i].size != m.attachments[i].size ||
            shown.attachments[i].name != m.attachments[i].name ||
            searched.attachments[i].name != m.attachments[i].name)
            fail("a lighter decoding lists an attachment otherwise");
    for (const char* name : {"Subject", "From"}) {
        const std::string* whole = m.header(name);
        const std::string* light = searched.header(name);
        if ((whole == nullptr) != (light == nullptr) || (whole && *whole != *light))
            fail("a lighter decoding gives another Subject or From");
    }
    const std::string lf = unixBreaks(text);
    if (mail::showsAsStored(lf)) {
        const mail::DecodedMail plain = mail::decodeMail(lf);
        if (plain.displayText != lf || !plain.attachments.empty())
            fail("a text that shows as stored was changed");
    }
    const std::string firstLine = text.substr(0, text.find('\n'));
    const std::string value = mail::decodeHeaderValue(firstLine);
    if (!mail::isValidUtf8(value))
        fail("a decoded header value is not UTF-8");
    if (firstLine.find("=?") == std::string::npos && value != firstLine)
        fail("a value without encoded words changed");
    return 0;
}
