#pragma once

// Named parameters (":name") in a statement's text: the one reading that the query, both
// drivers and the tests' fake driver share.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace store {

struct NamedParameter {
    std::size_t position = 0;  // of the colon
    std::size_t length = 0;    // the colon and the name
    std::string name;          // lower-cased (ASCII letters only), without the colon
};

// Every ":name" outside quoted texts ('…' and "…", a doubled quote closing and reopening),
// bracketed names, #date# literals and comments (-- to the end of the line, /* … */), in
// order. A name starts with a letter, '_' or a byte of a UTF-8 sequence and goes on with
// those and digits; "::" is no parameter, nor is a colon followed by anything else.
std::vector<NamedParameter> namedParameters(std::string_view sql);

// The parameters' names, each once, in order of first use.
std::vector<std::string> parameterNames(std::string_view sql);

// The index just past the quoted text, bracketed name, date literal or comment that starts at
// sql[i] (the end of sql when it is not closed), or i when none starts there.
std::size_t skipQuoted(std::string_view sql, std::size_t i);

}  // namespace store
