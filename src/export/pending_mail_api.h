#pragma once
// Stand-ins for the mail layer's rules until it lands (same names and meaning).
#include <optional>
#include <string>
#include <string_view>

namespace mail {
bool isAlreadyDecoded(std::string_view storedText);
std::optional<std::string> storedBytes(std::string_view storedText);
}  // namespace mail
