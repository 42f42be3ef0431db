#pragma once

// The mboxrd form of a message: a "From " line with the envelope sender and date, a Status
// field for its read state, and every line that starts with ">"s and "From " quoted with one
// more ">", then an empty line.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace exporting {

// "From SENDER DATE\n"; an empty sender is written "MAILER-DAEMON", a missing date as the epoch.
std::string mboxFromLine(std::string_view sender, std::optional<std::time_t> date);

// The message (LF line ends) with its header's Status field set to "RO" (read) or "O"
// (unread): an existing Status field is replaced where it stands, else one is added at the end
// of the header.
std::string withStatus(std::string_view message, bool read);

// Appends the message to `out` with mboxrd quoting, ending in exactly one empty line.
void appendMboxrdBody(std::string& out, std::string_view message);

// The whole entry: From line, message with Status, quoted, and the empty line after it.
std::string mboxEntry(std::string_view message, std::string_view sender,
                      std::optional<std::time_t> date, bool read);

}  // namespace exporting
