#pragma once

// The commands of orvane-mail, one file each. sql, list and folders are built into orvane-mail
// itself (main.cpp dispatches to them); show, export and search need GMime, Qt, libcurl or
// SQLite and are helper programs of their own (helper_main.cpp), which orvane-mail runs in its
// place, so that the other commands start without loading those libraries.
#include <string_view>
#include <vector>

#include "cli.h"

namespace cli {

struct Command {
    const char* name;
    const char* usage;  // the command's --help
    int (*run)(ArgReader& args);
};

// Runs the command on what follows its name: --help prints its usage; a UsageError is one
// line and exit status 2, any other error one line and 1.
int runCommand(const Command& command, const std::vector<std::string_view>& args);

extern const Command kSqlCommand;
extern const Command kFoldersCommand;
extern const Command kListCommand;
extern const Command kShowCommand;
extern const Command kExportCommand;
extern const Command kSearchCommand;

}  // namespace cli
