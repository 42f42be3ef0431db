#include "store/odbc/statement_text.h"

#include <algorithm>

#include "store/ascii.h"

namespace store::odbc {

namespace {

bool isNameStart(char c) {
    return ascii::isLetter(c) || c == '_';
}
bool isNameChar(char c) {
    return isNameStart(c) || ascii::isDigit(c);
}

// The index just past the quoted part that starts at sql[i] (a quote, a bracket or a comment
// opener), or i when none starts there.
std::size_t skipQuoted(std::string_view sql, std::size_t i) {
    auto until = [&](std::string_view end, std::size_t from) {
        const auto at = sql.find(end, from);
        return at == std::string_view::npos ? sql.size() : at + end.size();
    };
    switch (sql[i]) {
        case '\'':
            return until("'", i + 1);  // '' inside a text closes and reopens: same result
        case '"':
            return until("\"", i + 1);
        case '[':
            return until("]", i + 1);
        case '-':
            return sql.substr(i).starts_with("--") ? until("\n", i + 2) : i;
        case '/':
            return sql.substr(i).starts_with("/*") ? until("*/", i + 2) : i;
        default:
            return i;
    }
}

}  // namespace

MarkedStatement markParameters(std::string_view sql) {
    MarkedStatement out;
    std::size_t i = 0;
    while (i < sql.size()) {
        const auto quotedEnd = skipQuoted(sql, i);
        if (quotedEnd != i) {
            out.sql.append(sql.substr(i, quotedEnd - i));
            i = quotedEnd;
            continue;
        }
        if (sql.substr(i).starts_with("::")) {  // a doubled colon is no parameter
            out.sql.append("::");
            i += 2;
            continue;
        }
        if (sql[i] == ':' && i + 1 < sql.size() && isNameStart(sql[i + 1])) {
            std::size_t end = i + 1;
            while (end < sql.size() && isNameChar(sql[end]))
                ++end;
            std::string name(sql.substr(i + 1, end - i - 1));
            name = ascii::lower(name);
            if (std::find(out.names.begin(), out.names.end(), name) == out.names.end())
                out.names.push_back(name);
            out.markerNames.push_back(std::move(name));
            out.sql.push_back('?');
            i = end;
            continue;
        }
        out.sql.push_back(sql[i++]);
    }
    return out;
}

bool isSingleSelect(std::string_view sql) {
    std::size_t i = 0;
    bool seenWord = false;
    bool ended = false;  // a ";" came after the first statement
    while (i < sql.size()) {
        const char c = sql[i];
        const auto quotedEnd = skipQuoted(sql, i);
        const bool comment = quotedEnd != i && (c == '-' || c == '/');
        if (comment || ascii::isSpace(c) || (!seenWord && c == '(')) {
            i = comment ? quotedEnd : i + 1;
            continue;
        }
        if (ended)
            return false;
        if (!seenWord) {
            std::size_t end = i;
            while (end < sql.size() && isNameChar(sql[end]))
                ++end;
            if (ascii::lower(sql.substr(i, end - i)) != "select")
                return false;
            seenWord = true;
            i = end;
            continue;
        }
        if (c == ';') {
            ended = true;
            ++i;
            continue;
        }
        i = quotedEnd != i ? quotedEnd : i + 1;
    }
    return seenWord;
}

}  // namespace store::odbc
