#pragma once

// orvane-mail search: the command's entry and usage, for main.cpp's table of commands.
#include "cli.h"

namespace cli {

int runSearch(ArgReader& args);
extern const char* const kSearchUsage;

}  // namespace cli
