// mboxrd entries; see mbox.h.
#include "export/mbox.h"

#include "export/message_time.h"
#include "store/ascii.h"

namespace exporting {

namespace {

bool isStatusLine(std::string_view line) {
    return store::ascii::startsWithIgnoringCase(line, "status:");
}

// Whether the line (without its LF) is ">"* followed by "From ".
bool needsQuote(std::string_view line) {
    // Lines already quoted count too, which keeps the quoting reversible: ">From x" becomes
    // ">>From x", and a reader strips one ">" from either. "From:" does not match, as the fifth
    // character must be a space.
    std::size_t i = 0;
    while (i < line.size() && line[i] == '>')
        ++i;
    return line.substr(i, 5) == "From ";
}

}  // namespace

std::string mboxFromLine(std::string_view sender, std::optional<std::time_t> date) {
    std::string line = "From ";
    if (sender.empty()) {
        line += "MAILER-DAEMON";
    } else {
        // White space would split the sender field, and a line end would break the From line in
        // two, so "a b" is written "a_b".
        for (char c : sender)
            line += (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? '_' : c;
    }
    line += ' ';
    line += mboxDate(date.value_or(0));
    line += '\n';
    return line;
}

// Copies the header line by line up to the empty line, then appends the rest in one piece. For a
// read message, "Subject: a\n\nHi\n" becomes "Subject: a\nStatus: RO\n\nHi\n". A "Status:" line in
// the body is never looked at.
std::string withStatus(std::string_view message, bool read) {
    const std::string field = std::string("Status: ") + (read ? "RO" : "O") + "\n";
    std::string out;
    out.reserve(message.size() + field.size());
    std::size_t pos = 0;
    bool done = false;
    while (pos < message.size()) {
        std::size_t end = message.find('\n', pos);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine)
            end = message.size();
        const std::string_view line = message.substr(pos, end - pos);
        if (line.empty()) {
            // The empty line that ends the header.
            break;
        }
        if (isStatusLine(line)) {
            out += field;
            done = true;
            // If the field is the last line and has no LF, this is one past the end; the
            // comparisons with size() below keep such a pos out of substr.
            pos = end + 1;
            // Continuation lines of the old field go with it.
            while (pos < message.size() && (message[pos] == ' ' || message[pos] == '\t')) {
                const std::size_t next = message.find('\n', pos);
                pos = next == std::string_view::npos ? message.size() : next + 1;
            }
            continue;
        }
        out.append(line);
        out += '\n';
        pos = lastLine ? message.size() : end + 1;
    }
    // pos still stands on the empty line here, so the new field lands inside the header.
    if (!done)
        out += field;
    // A message that is all header has no empty line to copy, so one is added.
    if (pos < message.size())
        out.append(message.substr(pos));
    else
        out += '\n';
    return out;
}

// A last line without LF gets one, so "Hi" and "Hi\n" both come out as "Hi\n\n".
void appendMboxrdBody(std::string& out, std::string_view message) {
    std::size_t pos = 0;
    while (pos < message.size()) {
        std::size_t end = message.find('\n', pos);
        if (end == std::string_view::npos)
            end = message.size();
        const std::string_view line = message.substr(pos, end - pos);
        if (needsQuote(line))
            out += '>';
        out.append(line);
        out += '\n';
        pos = end + 1;
    }
    // One empty line between entries: the message ends with a line end, then the empty line.
    out += '\n';
}

std::string mboxEntry(std::string_view message, std::string_view sender,
                      std::optional<std::time_t> date, bool read) {
    std::string out = mboxFromLine(sender, date);
    // The Status field goes in before quoting, while the From line stays outside it; quoted, it
    // would no longer separate entries.
    appendMboxrdBody(out, withStatus(message, read));
    return out;
}

}  // namespace exporting
