#pragma once

// Output names for the store's folders: IMAP's modified UTF-7 (what Dovecot and other servers
// keep on disk and send on the wire), and names that are safe and unique as file names.
#include <set>
#include <string>
#include <string_view>

namespace exporting {

// The IMAP modified UTF-7 form of a UTF-8 name (RFC 3501 5.1.3): printable ASCII as it is
// with "&" as "&-", every other run as "&" + modified base64 of its UTF-16 + "-".
// A broken UTF-8 sequence counts as U+FFFD.
std::string imapModifiedUtf7(std::string_view utf8);

// The UTF-8 name of an IMAP modified UTF-7 form; a malformed run is kept as written.
std::string fromImapModifiedUtf7(std::string_view mutf7);

// Where a name is used.
enum class NameUse {
    File,     // a file or folder name of its own: mbox files, .eml folders
    Maildir,  // one level of a Maildir++ folder (".NAME"): "." is the level separator there
};

// Hands out safe, unique names. Unsafe characters (separators, control characters, and for
// Maildir "." and "/") become "_"; "", "." and ".." and names with leading dots get a "_" in
// front; a name longer than fits a file name is cut at a character boundary. A name that
// differs from one handed out before only in ASCII case (a case-insensitive file system would
// mix them up) gets " (2)", " (3)", … appended.
class FolderNamer {
  public:
    explicit FolderNamer(NameUse use) : use_(use) {}
    // The UTF-8 name to use for a folder of that store name.
    std::string name(std::string_view storeName);

  private:
    NameUse use_;
    std::set<std::string> taken_;  // lower-cased
};

}  // namespace exporting
