#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/index.h"
#include "search/query.h"

namespace store {
class Database;
}

namespace search {

// A short piece of a message's text around the first place a query's words occur, with each
// occurrence in it marked.
struct Excerpt {
    std::string text;  // on one line: line breaks and tabs are spaces
    std::vector<std::pair<std::size_t, std::size_t>> marks;  // byte ranges [begin, end) of text
};

// The excerpt of `body` for the query's terms of any field (those of subject:, from: and
// folder: are not looked for in the text). Without an occurrence, the text's beginning.
// About `width` characters long.
Excerpt makeExcerpt(std::string_view body, const Query& query, std::size_t width = 80);

// The decoded text of a found message, read through `db` from the text table its kind and
// the store version select; empty for a kind without text.
std::string hitText(store::Database& db, double storeVersion, const Hit& hit);

}  // namespace search
