#include "search/searchable_text.h"

#include "mail/mime_message.h"

namespace search {

SearchableText searchableText(const MessageRow& row, std::string_view storedText) {
    SearchableText out;
    const mail::DecodedMail decoded = mail::decodeMail(storedText, mail::DecodeNeeds::searched());
    // The subject as the grid shows it, else the mail's own; the sender as the grid shows it
    // and as the mail's From field says it.
    out.subject = mail::decodeHeaderValue(row.title);
    if (out.subject.empty())
        if (const std::string* subject = decoded.header("Subject"))
            out.subject = *subject;
    const auto addSender = [&out](std::string_view part) {
        if (part.empty())
            return;
        if (!out.sender.empty())
            out.sender += ' ';
        out.sender += part;
    };
    addSender(row.userName);
    addSender(row.userId);
    if (const std::string* from = decoded.header("From"))
        addSender(*from);
    out.body = decoded.text;
    for (const mail::Attachment& a : decoded.attachments) {
        out.body += '\n';
        out.body += a.name;
    }
    return out;
}

}  // namespace search
