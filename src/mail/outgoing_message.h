#pragma once

// A stored text built into a message for export (mbox, Maildir, .eml, IMAP): a correct
// RFC 5322 message with LF line ends. Raw MIME goes out as the host program received it; a
// text that the store had already decoded is encoded again (RFC 2047 header words, UTF-8 body
// parts with a Content-Type and Content-Transfer-Encoding that tell the truth). Nothing else
// is added, dropped or reordered, except a Date when the text has none.
#include <optional>
#include <string>
#include <string_view>

namespace mail {

// What the message list knows of a message, for a text without a Date and for kinds without
// a text.
struct MessageFacts {
    std::string subject;   // DataTitle
    std::string userId;    // UserID
    std::string userName;  // UserName
    std::string date;      // an RFC 5322 date made from DataTime; empty when there is none
};

struct OutgoingMessage {
    std::string bytes;           // the whole message, lines ended by "\n"
    std::string envelopeSender;  // the first sender address, for an mbox "From " line; may be ""
};

// Builds the message of a stored text. Without a text (kinds 23 and 24, a missing text row)
// or with a text that has no header section, the message is made from the facts: From
// (UserName <UserID>, "@localhost" added to a UserID without "@"), Subject and Date, a UTF-8
// text/plain body that is the text or empty.
OutgoingMessage buildOutgoingMessage(std::optional<std::string_view> storedText,
                                     const MessageFacts& facts);

}  // namespace mail
