#pragma once

// orvane-mail show: one message of the store, decoded (or raw), with its header lines filtered.
#include <string_view>
#include <vector>

namespace orvanemail {

// args: what follows "show". Returns the exit status: 0, 1 (store or message not found, engine
// error), 2 (usage). Writes the message to standard output and errors to standard error.
int runShow(const std::vector<std::string_view>& args);

}  // namespace orvanemail
