#include "search/query.h"

#include "search/text_match.h"

#include <charconv>

namespace search {
namespace {

// Days since 1899-12-30 of a proleptic Gregorian date.
long long daysFromCivil(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569;  // 1970-01-01 is day 25569
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct Token {
    std::string prefix;  // lower-case, without the colon; empty when none
    std::string value;   // as typed (folded for text terms later)
};

// Splits the folded query into tokens: runs of non-space characters, with "..." kept whole; a
// prefix ends at the first colon of a token when a quote or more text follows.
std::vector<Token> tokenize(std::string_view q) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < q.size()) {
        while (i < q.size() && isSpace(q[i]))
            ++i;
        if (i >= q.size())
            break;
        Token t;
        std::size_t start = i;
        if (q[i] != '"') {
            // A known prefix: letters then a colon.
            std::size_t j = i;
            while (j < q.size() && q[j] >= 'a' && q[j] <= 'z')
                ++j;
            const std::string_view name = q.substr(i, j - i);
            if (j < q.size() && q[j] == ':' && j + 1 < q.size() && !isSpace(q[j + 1]) &&
                (name == "from" || name == "subject" || name == "folder" || name == "unread" ||
                 name == "before" || name == "after")) {
                t.prefix = std::string(name);
                start = i = j + 1;
            }
        }
        const std::size_t close =
            i < q.size() && q[i] == '"' ? q.find('"', i + 1) : std::string_view::npos;
        if (close != std::string_view::npos) {
            t.value = std::string(q.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // A word, quotes in it and a quote that nothing closes being characters to find.
            while (i < q.size() && !isSpace(q[i]))
                ++i;
            t.value = std::string(q.substr(start, i - start));
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

}  // namespace

std::optional<double> parseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int y = 0, m = 0, d = 0;
    const auto num = [&](std::size_t at, std::size_t len, int& out) {
        const char* b = text.data() + at;
        auto [p, ec] = std::from_chars(b, b + len, out);
        return ec == std::errc() && p == b + len;
    };
    if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d) || m < 1 || m > 12 || d < 1)
        return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0))
        return std::nullopt;
    return static_cast<double>(daysFromCivil(y, m, d));
}

Query parseQuery(std::string_view text) {
    // Folding first makes the prefixes and the digits of dates width- and case-blind too.
    const std::string folded = foldText(text);
    Query query;
    for (Token& t : tokenize(folded)) {
        if (t.prefix == "unread") {
            if (t.value == "yes" || t.value == "true" || t.value == "1")
                query.unread = true;
            else if (t.value == "no" || t.value == "false" || t.value == "0")
                query.unread = false;
            else
                throw QueryError{"unread: takes yes or no, not \"" + t.value + "\""};
        } else if (t.prefix == "before" || t.prefix == "after") {
            const auto day = parseDay(t.value);
            if (!day)
                throw QueryError{t.prefix + ": takes a date as YYYY-MM-DD, not \"" + t.value +
                                 "\""};
            (t.prefix == "before" ? query.before : query.after) = *day;
        } else if (!t.value.empty()) {
            Field field = Field::Any;
            if (t.prefix == "from")
                field = Field::Sender;
            else if (t.prefix == "subject")
                field = Field::Subject;
            else if (t.prefix == "folder")
                field = Field::Folder;
            query.terms.push_back({field, std::move(t.value)});
        }
    }
    return query;
}

}  // namespace search
