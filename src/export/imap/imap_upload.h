#pragma once

// Upload of the store's folders to an IMAP server. Each folder becomes a mailbox (the
// export's safe folder name, under an optional prefix, in modified UTF-7 on the wire), created
// when missing; each message is APPENDed as the export builds it, with \Seen when it was read
// and its DataTime as the INTERNALDATE. Mailboxes that hold messages already are refused
// unless `force` (upload everything) or `resume` (upload only what is missing: a message is
// there when the mailbox holds one of the same Message-ID, or, without one, of the same Date,
// From and Subject). A refused APPEND is reported by DataNo and the upload goes on; a dropped
// connection is opened again a few times with a growing pause, then the upload stops.
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "export/exporter.h"
#include "export/imap/imap_connection.h"

namespace imapexport {

struct UploadOptions {
    ServerAddress server;
    std::vector<std::string> folders;  // names or numbers; every folder when empty
    std::string prefixFolder;          // "Archive/ORVANE": levels split at "/"
    bool force = false;
    bool resume = false;
    int retries = 3;                          // new connections after a drop
    std::chrono::milliseconds backoff{1000};  // the first pause; doubled each time
};

// What identifies a message on the server for resume: "m:" + its Message-ID, else
// "d:" + Date, From and Subject (unfolded, white space squeezed). `header` may be the whole
// message; LF or CR LF line ends.
std::string presenceKey(std::string_view header);

// Runs the upload. ExportError (options, folders, mailboxes not empty) or ImapError (no
// connection, login, TLS) before anything is uploaded; afterwards every failure is in the
// report (folder.path is the mailbox name; a folder error has dataNo 0).
exporting::ExportReport uploadStore(exporting::StoreReader& reader, const UploadOptions& options,
                                    const exporting::ProgressFn& progress = {},
                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace imapexport
