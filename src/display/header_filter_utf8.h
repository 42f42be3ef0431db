#pragma once

// The header filter for programs without Qt: the same rule (header_filter.h) on UTF-8 text.
#include <string>
#include <string_view>

namespace display {

// The header levels of the View menu. Only Brief and Normal hide lines; any other value hides
// nothing.
enum HeaderLevel : int { Brief = 1, Normal = 2, All = 3 };

// filterHeaders on UTF-8: the same lines kept, each byte for byte as filterHeaders keeps it in
// UTF-16 (valid UTF-8 text in, its filtered text in UTF-8 out).
std::string filterHeadersUtf8(std::string_view utf8Text, int headerLevel);

}  // namespace display
