#pragma once

#include <cstdint>
#include <string>

namespace browse {

// The counts label's text: "Total messages: " N, four spaces, "Unread messages: " M.
std::string countsCaption(std::int64_t total, std::int64_t unread);

}  // namespace browse
