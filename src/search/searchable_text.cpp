#include "search/searchable_text.h"

namespace search {

SearchableText searchableText(const MessageRow& row, std::string_view storedText) {
    SearchableText out;
    out.subject = row.title;
    out.sender = row.userName;
    if (!row.userId.empty()) {
        if (!out.sender.empty())
            out.sender += ' ';
        out.sender += row.userId;
    }
    out.body = std::string(storedText);
    return out;
}

}  // namespace search
