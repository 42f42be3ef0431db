#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What search looks at in one message, decoded by the mail layer, in UTF-8: the subject (the
// row's DataTitle, else the mail's Subject), the sender (the row's UserName and UserID and the
// mail's From field) and the text (the text to read, then the attachments' names).
namespace search {

// A message's row of DataTBL, as the index and the scan read it.
struct MessageRow {
    std::int64_t dataNo = 0;
    std::int64_t dataType = 0;
    std::int64_t folderNo = 0;
    std::string title;
    std::string userId;
    std::string userName;
    double time = 0;  // Jet days
    bool hasTime = false;
    bool isRead = false;
};

struct SearchableText {
    std::string subject;
    std::string sender;
    std::string body;
};

// The searchable text of a message from its row and its stored text (empty when its kind has
// no text table).
SearchableText searchableText(const MessageRow& row, std::string_view storedText);

}  // namespace search
