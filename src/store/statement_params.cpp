/*
 * Finds the ":name" parameters by walking the statement once from left to right. At each position
 * skipQuoted() gets the first say, so colons inside quoted parts and comments are passed over
 * before the parameter test sees them. parameterNames() reduces the result to distinct names.
 */
#include "store/statement_params.h"

#include <algorithm>

#include "store/ascii.h"

namespace store {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would otherwise compare as negative.
bool isNameStart(char c) {
    return ascii::isLetter(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || ascii::isDigit(c);
}

}  // namespace

// Reads sql[i], so i must be below sql.size(). When something does start there the result is at
// least i + 1, which lets the caller take "unchanged" as "nothing here".
std::size_t skipQuoted(std::string_view sql, std::size_t i) {
    const auto until = [&](std::string_view end, std::size_t from) {
        const auto at = sql.find(end, from);
        return at == std::string_view::npos ? sql.size() : at + end.size();
    };
    switch (sql[i]) {
        case '\'':
            return until("'", i + 1);  // '' inside a text closes and reopens: same result
        case '"':
            return until("\"", i + 1);
        case '#':
            return until("#", i + 1);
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

std::vector<NamedParameter> namedParameters(std::string_view sql) {
    std::vector<NamedParameter> found;
    std::size_t i = 0;
    while (i < sql.size()) {
        if (const auto end = skipQuoted(sql, i); end != i) {
            i = end;
            continue;
        }
        // Both colons go together; stepping over one would make the second in "a::b" look like the
        // start of ":b".
        if (sql.substr(i).starts_with("::")) {
            i += 2;
            continue;
        }
        if (sql[i] != ':' || i + 1 >= sql.size() || !isNameStart(sql[i + 1])) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < sql.size() && isNameChar(sql[end]))
            ++end;
        // For "x=:Id" this records position 2, length 3 and the name "id".
        found.push_back({i, end - i, ascii::lower(sql.substr(i + 1, end - i - 1))});
        i = end;
    }
    return found;
}

std::vector<std::string> parameterNames(std::string_view sql) {
    std::vector<std::string> names;
    for (auto& p : namedParameters(sql))
        if (std::find(names.begin(), names.end(), p.name) == names.end())
            names.push_back(std::move(p.name));
    return names;
}

}  // namespace store
