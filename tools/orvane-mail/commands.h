#pragma once

// The commands of orvane-mail, one file each. sql, list, folders and show are built into
// orvane-mail itself (main.cpp dispatches to them); export and search need Qt, libcurl or
// SQLite and are helper programs of their own (helper_main.cpp), which orvane-mail runs in its
// place, so that the other commands start without loading those libraries. show prints a plain
// mail itself and hands any mail that needs decoding (GMime) over to its helper program.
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
extern const Command kShowDecodingCommand;  // show in its helper program, GMime linked
extern const Command kExportCommand;
extern const Command kSearchCommand;

}  // namespace cli
