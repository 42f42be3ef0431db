/*
 * Prepares SQL text for ODBC by a plain scan, without parsing the grammar. markParameters swaps
 * named parameters for positional markers and records which name stands behind which marker;
 * isSingleSelect decides from the first word and the semicolons whether the text is a lone SELECT.
 */
#include "store/odbc/statement_text.h"

#include <algorithm>

#include "store/ascii.h"
#include "store/statement_params.h"

namespace store::odbc {

namespace {

bool isWordChar(char c) {
    return ascii::isLetter(c) || ascii::isDigit(c) || c == '_';
}

}  // namespace

MarkedStatement markParameters(std::string_view sql) {
    MarkedStatement out;
    std::size_t copied = 0;
    for (auto& p : namedParameters(sql)) {
        // Copies the text between two parameters unchanged; this relies on the positions coming in
        // ascending order.
        out.sql.append(sql.substr(copied, p.position - copied));
        out.sql.push_back('?');
        copied = p.position + p.length;
        // For ":a + :b + :a", names becomes a, b while markerNames becomes a, b, a. The name is
        // moved only after this search has used it.
        if (std::find(out.names.begin(), out.names.end(), p.name) == out.names.end())
            out.names.push_back(p.name);
        out.markerNames.push_back(std::move(p.name));
    }
    out.sql.append(sql.substr(copied));
    return out;
}

bool isSingleSelect(std::string_view sql) {
    std::size_t i = 0;
    bool seenWord = false;
    bool ended = false;  // a ";" came after the first statement
    while (i < sql.size()) {
        const char c = sql[i];
        const auto quotedEnd = skipQuoted(sql, i);
        // skipQuoted passes over comments as well as quotes; the first character tells which it
        // was.
        const bool comment = quotedEnd != i && (c == '-' || c == '/');
        if (comment || ascii::isSpace(c) || (!seenWord && c == '(')) {
            i = comment ? quotedEnd : i + 1;
            continue;
        }
        if (ended)
            return false;
        if (!seenWord) {
            std::size_t end = i;
            while (end < sql.size() && isWordChar(sql[end]))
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
