/*
 * Cuts a short excerpt out of a message's text and marks the query's words in it. The search runs
 * on a folded copy of the text, and the offsets found there are mapped back to the original bytes
 * before anything is cut or marked. A second function reads a hit's stored text from the store and
 * decodes it.
 */
#include "search/excerpt.h"

#include "browse/text_tables.h"
#include "search/searchable_text.h"
#include "search/text_match.h"
#include "store/query.h"
#include "store/schema.h"

#include <algorithm>

namespace search {
namespace {

bool isLead(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// The byte offset `count` characters before or after `at`.
std::size_t stepBack(std::string_view s, std::size_t at, std::size_t count) {
    while (at > 0 && count > 0) {
        --at;
        if (isLead(s[at]))
            --count;
    }
    // With a count of 0, an offset inside a character still moves back to its lead byte.
    while (at > 0 && !isLead(s[at]))
        --at;
    return at;
}

std::size_t stepForward(std::string_view s, std::size_t at, std::size_t count) {
    while (at < s.size() && count > 0) {
        ++at;
        while (at < s.size() && !isLead(s[at]))
            ++at;
        --count;
    }
    return at;
}

}  // namespace

Excerpt makeExcerpt(std::string_view body, const Query& query, std::size_t width) {
    // Indexed by byte offset in folded; the marks below also read it at an occurrence's end, which
    // can be folded.size().
    std::vector<std::size_t> origins;
    const std::string folded = foldText(body, &origins);
    std::vector<std::string_view> needles;
    for (const Term& t : query.terms)
        if (t.field == Field::Any)
            needles.push_back(t.text);

    // npos is the largest size_t, so std::min passes over terms that don't occur.
    std::size_t first = std::string::npos;
    for (std::string_view n : needles)
        first = std::min(first, folded.find(n));
    std::size_t begin = 0;
    // With width 80 the excerpt starts up to 20 characters before the match.
    if (first != std::string::npos)
        begin = stepBack(body, origins[first], width / 4);
    const std::size_t end = stepForward(body, begin, width);

    Excerpt out;
    out.text = std::string(body.substr(begin, end - begin));
    // One byte replaces one byte, so the offsets of the marks still fit.
    for (char& c : out.text)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    for (std::string_view n : needles) {
        // Advancing by one byte finds overlaps too: "aa" in "aaa" gives [0,2) and [1,3), merged
        // below to [0,3).
        for (std::size_t at = folded.find(n); at != std::string::npos;
             at = folded.find(n, at + 1)) {
            const std::size_t from = origins[at];
            const std::size_t to = origins[at + n.size()];
            // An occurrence cut by either edge of the excerpt gets no mark.
            if (from >= begin && to <= end && to > from)
                out.marks.emplace_back(from - begin, to - begin);
        }
    }
    // Overlapping occurrences as one mark.
    std::sort(out.marks.begin(), out.marks.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& m : out.marks) {
        // Ranges that only touch are joined as well: [0,3) and [3,5) become [0,5).
        if (!merged.empty() && m.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, m.second);
        else
            merged.push_back(m);
    }
    out.marks = std::move(merged);
    return out;
}

std::string hitText(store::Database& db, double storeVersion, const Hit& hit) {
    const auto table = browse::textTableFor(hit.dataType, storeVersion);
    if (!table)
        return {};
    store::Query q(db);
    q.setSql({browse::textStatement(*table, hit.dataNo)});
    q.open();
    const std::string stored =
        q.isEmpty() ? std::string() : q.fieldAsText(std::string(store::schema::kTextData));
    // Title and sender stay unset, as only the body is used.
    MessageRow row;
    row.dataNo = hit.dataNo;
    row.dataType = hit.dataType;
    return searchableText(row, stored).body;
}

}  // namespace search
