#pragma once

// The IMAP upload figure: `orvane-mail export --imap` of a store to a local Dovecot, against
// Dovecot's own `doveadm import` of the Maildir export of the same store (the server's fast
// path, no protocol in between). Each run goes to a user of its own, so every run starts empty.
#include <string>

#include "timing.h"

namespace benchkit {

struct ImapFigure {
    double upload = 0;  // median seconds of the upload
    double import = 0;  // median seconds of doveadm import
};

// Starts a Dovecot on 127.0.0.1 in a temporary folder of its own (removed afterwards),
// measures both and stops it. Throws when a step fails.
ImapFigure imapFigure(const std::string& orvaneMail, const std::string& mdb, const Plan& plan);

}  // namespace benchkit
