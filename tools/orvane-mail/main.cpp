// orvane-mail: the viewer's command-line companion. Reads the mail store only.
//
//   orvane-mail COMMAND [OPTION]...      (orvane-mail COMMAND --help for each)
//
// Exit status: 0 on success, 1 when the store or the output fails, 2 for a wrong command line.
// Errors are one line on standard error.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "orvane/version.h"
#include "search.h"
#include "show.h"

namespace {

const char* const kShowUsage =
    "usage: orvane-mail show DATANO [--headers brief|normal|all] [--raw] [--json]\n"
    "                        [--file PATH | --dsn NAME | --prefix DIR]\n"
    "Prints one message as the viewer's display pane shows it: decoded, or with --raw as "
    "stored.\n";

// show parses its own arguments and reports its own errors.
int runShow(cli::ArgReader& args) {
    return orvanemail::runShow(args.rest());
}

const cli::Command kCommands[] = {
    {"folders", "list the folders with their message counts", cli::kFoldersUsage, cli::runFolders},
    {"list", "list a folder's messages, newest first", cli::kListUsage, cli::runList},
    {"show", "print one message, decoded", kShowUsage, runShow},
    {"export", "export folders to mbox, Maildir or .eml files", cli::kExportUsage, cli::runExport},
    {"search", "find the messages of every folder that match a query", cli::kSearchUsage,
     cli::runSearch},
    {"sql", "run one statement and print its result", cli::kSqlUsage, cli::runSql},
};

void printOverview(std::ostream& out) {
    out << "usage: orvane-mail COMMAND [OPTION]...\n\ncommands:\n";
    for (const cli::Command& c : kCommands)
        out << "  " << c.name << std::string(10 - std::string_view(c.name).size(), ' ') << c.summary
            << "\n";
    out << "\n'orvane-mail COMMAND --help' tells more of each.\n";
}

bool asksForHelp(const std::vector<std::string_view>& args) {
    for (std::string_view a : args) {
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        printOverview(std::cout);
        return cli::kOk;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "orvane-mail " ORVANE_VERSION "\n";
        return cli::kOk;
    }
    const cli::Command* command = nullptr;
    for (const cli::Command& c : kCommands) {
        if (!args.empty() && args[0] == c.name)
            command = &c;
    }
    if (!command) {
        std::cerr << "orvane-mail: "
                  << (args.empty() ? std::string("no command given")
                                   : "unknown command " + std::string(args[0]))
                  << " (orvane-mail --help lists them)\n";
        return cli::kUsage;
    }
    args.erase(args.begin());
    if (asksForHelp(args)) {
        std::cout << command->usage;
        return cli::kOk;
    }
    try {
        cli::ArgReader reader(args);
        return command->run(reader);
    } catch (const cli::UsageError& e) {
        std::cerr << "orvane-mail " << command->name << ": " << e.message << " (orvane-mail "
                  << command->name << " --help)\n";
        return cli::kUsage;
    } catch (const std::exception& e) {
        std::string message = e.what();
        for (char& c : message) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        std::cerr << "orvane-mail " << command->name << ": " << message << "\n";
        return cli::kError;
    }
}
