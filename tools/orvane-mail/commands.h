#pragma once

// The commands of orvane-mail, one file each; main.cpp dispatches to them.
#include "cli.h"

namespace cli {

struct Command {
    const char* name;
    const char* summary;  // one line for the overall usage
    const char* usage;    // the command's --help
    int (*run)(ArgReader& args);
};

int runSql(ArgReader& args);
int runFolders(ArgReader& args);
int runList(ArgReader& args);
int runExport(ArgReader& args);

extern const char* const kSqlUsage;
extern const char* const kFoldersUsage;
extern const char* const kListUsage;
extern const char* const kExportUsage;

}  // namespace cli
