#pragma once

// RFC 2047 encoded words in a header value.
#include <string>
#include <string_view>

namespace mail {

// The value unfolded (line breaks before white space removed) with its encoded words decoded:
// B and Q, runs of words in one charset joined before they are converted (so that a character
// split across two words survives), white space between two words dropped. A run whose
// charset is unknown or whose bytes do not convert cleanly stays as written.
std::string decodeEncodedWords(std::string_view value);

}  // namespace mail
