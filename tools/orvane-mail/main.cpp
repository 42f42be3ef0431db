// orvane-mail: the viewer's command-line companion. Reads the mail store only.
//
//   orvane-mail COMMAND [OPTION]...      (orvane-mail COMMAND --help for each)
//
// Exit status: 0 on success, 1 when the store or the output fails, 2 for a wrong command line.
// Errors are one line on standard error.
//
// sql, list, folders and show run here. export and search, which need Qt, libcurl or SQLite,
// and show for a mail that needs decoding (GMime), are helper programs of their own in
// ORVANE_MAIL_HELPER_DIR (relative to this program's directory, in the build tree as
// installed: ../libexec/orvane-mail); this program hands the command over to its helper with
// exec, so the helper's output and exit status are the command's.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "orvane/version.h"

namespace {

struct Entry {
    const char* name;
    const char* summary;          // one line for the overall usage
    const cli::Command* builtIn;  // nullptr: the helper program orvane-mail-NAME runs it
};

const Entry kCommands[] = {
    {"folders", "list the folders with their message counts", &cli::kFoldersCommand},
    {"list", "list a folder's messages, newest first", &cli::kListCommand},
    {"show", "print one message, decoded", &cli::kShowCommand},
    {"export", "export folders to mbox, Maildir or .eml files", nullptr},
    {"search", "find the messages of every folder that match a query", nullptr},
    {"sql", "run one statement and print its result", &cli::kSqlCommand},
};

void printOverview(std::ostream& out) {
    out << "usage: orvane-mail COMMAND [OPTION]...\n\ncommands:\n";
    for (const Entry& c : kCommands)
        out << "  " << c.name << std::string(10 - std::string_view(c.name).size(), ' ') << c.summary
            << "\n";
    out << "\n'orvane-mail COMMAND --help' tells more of each.\n";
}

// Replaces this process with the command's helper program, given the arguments after the
// command's name; returns only when the helper cannot be started.
int runHelper(std::string_view name, int argc, char** argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::cerr << "orvane-mail " << name << ": cannot find this program's own path ("
                  << error.message() << ")\n";
        return cli::kError;
    }
    const std::string helper =
        (self.parent_path() / ORVANE_MAIL_HELPER_DIR / ("orvane-mail-" + std::string(name)))
            .lexically_normal()
            .string();
    std::vector<char*> args{const_cast<char*>(helper.c_str())};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    std::cout.flush();
    execv(helper.c_str(), args.data());
    std::cerr << "orvane-mail " << name << ": cannot run its program " << helper << ": "
              << std::strerror(errno) << " (the installation is incomplete)\n";
    return cli::kError;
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
    const Entry* command = nullptr;
    for (const Entry& c : kCommands) {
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
    if (!command->builtIn)
        return runHelper(command->name, argc, argv);
    args.erase(args.begin());
    const int status = cli::runCommand(*command->builtIn, args);
    return status == cli::kHandOver ? runHelper(command->name, argc, argv) : status;
}
