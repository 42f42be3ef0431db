// The main of a helper program of orvane-mail, libexec/orvane-mail/orvane-mail-COMMAND: one
// command (ORVANE_MAIL_COMMAND names its cli::Command), started by orvane-mail in its own
// place with what followed the command's name, and behaving exactly as `orvane-mail COMMAND`.
#include <string_view>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    return cli::runCommand(cli::ORVANE_MAIL_COMMAND,
                           std::vector<std::string_view>(argv + 1, argv + argc));
}
