#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The search field's language. A query is terms and filters, all of which must hold:
//   word            the word occurs in the subject, the sender or the text
//   "a phrase"      the phrase occurs, spaces and all, in one of them
//   subject:X  from:X  folder:X   X (a word or "a phrase") occurs in that field
//   unread:yes  unread:no         the message is unread / read
//   after:YYYY-MM-DD              dated on or after that day
//   before:YYYY-MM-DD             dated before that day
// Every occurrence test is a substring test under search::foldText, so 会 finds 会議 and ｶﾅ
// finds カナ. Any other character, FTS syntax included (* - ^ NEAR AND OR), is text to find.
namespace search {

enum class Field { Any, Subject, Sender, Folder };

struct Term {
    Field field = Field::Any;
    std::string text;  // folded, never empty
    friend bool operator==(const Term&, const Term&) = default;
};

struct Query {
    std::vector<Term> terms;
    std::optional<bool> unread;
    std::optional<double> after;   // Jet days (since 1899-12-30), inclusive
    std::optional<double> before;  // Jet days, exclusive
    bool empty() const { return terms.empty() && !unread && !after && !before; }
};

struct QueryError {
    std::string message;
};

// Reads a query; throws QueryError with a message a person can act on (a bad date or
// unread: value). A quote that nothing closes is a character to find, like any other.
Query parseQuery(std::string_view text);

// Jet days of a calendar day, nullopt unless "YYYY-MM-DD" names a real day.
std::optional<double> parseDay(std::string_view text);

}  // namespace search
