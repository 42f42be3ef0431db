#pragma once

// orvane-mail export --imap URL: the export command's upload to an IMAP server.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "cli.h"
#include "export/exporter.h"

namespace cli {

// The IMAP options of the export command.
struct ImapCommandOptions {
    std::string url;
    std::string user;
    std::string passwordFile;
    std::string prefixFolder;
    std::string caFile;
    bool insecure = false;
    // Takes one of them when it is next.
    bool take(ArgReader& args);
    bool requested() const { return !url.empty(); }
};

// The IMAP part of the export command's usage text.
#define ORVANE_EXPORT_IMAP_USAGE                                                            \
    "       orvane-mail export --imap URL [--user NAME] [--password-file FILE]\n"           \
    "                          [--prefix-folder NAME] [--cacert FILE] [--insecure]\n"       \
    "                          [--folder NAME]... [--force | --resume] [--quiet] [store]\n" \
    "Uploads the folders to an IMAP server, URL imap://HOST[:PORT] (STARTTLS) or\n"         \
    "imaps://HOST[:PORT], one mailbox per folder (created when missing), read messages\n"   \
    "with \\Seen, each dated by its DataTime. Mailboxes that hold messages already are\n"   \
    "left alone unless --resume (add what is missing, by Message-ID) or --force.\n"         \
    "  --user NAME           the login (default: your user name)\n"                         \
    "  --password-file FILE  the password, the file's first line (mode 0600); without it\n" \
    "                        the password is asked for at the terminal\n"                   \
    "  --prefix-folder NAME  the mailboxes go under NAME, levels split at \"/\"\n"          \
    "  --cacert FILE         a private CA's certificate to check the server's against\n"    \
    "  --insecure            allow a connection without TLS and an unchecked certificate\n"

// Uploads the folders; prints the errors and the summary as the file export does.
int runExportImap(const ImapCommandOptions& imap, exporting::StoreReader& reader,
                  const exporting::ExportOptions& options, bool quiet,
                  const exporting::ProgressFn& progress, const std::function<void()>& progressDone,
                  const std::atomic<bool>* cancel);

}  // namespace cli
