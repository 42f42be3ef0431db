#pragma once

// A Maildir++ tree: the root is a maildir (INBOX), each store folder a maildir ".NAME" beside
// its cur/, new/ and tmp/, NAME in IMAP modified UTF-7. A message is written in tmp/ and then
// put into cur/ (read, with the "S" flag) or new/ (unread) whole. Its file name carries the
// DataNo, so that a later run can tell which messages are there already.
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/atomic_file.h"

namespace exporting {

// root + "/." + the modified UTF-7 form of the folder name.
std::string maildirFolderPath(const std::string& root, std::string_view folderName);

// Makes cur/, new/ and tmp/ (and, for a folder below the root, the "maildirfolder" marker).
void makeMaildir(const std::string& path, bool subfolder);

// "<time>.D<dataNo>.orvane": unique within the tree, the DataNo readable again.
std::string maildirBaseName(std::int64_t dataNo, std::optional<std::time_t> time);

// The DataNo of a message file name written by maildirBaseName (flags and the size fields
// that servers add after it included), or nullopt for a file of someone else.
std::optional<std::int64_t> maildirDataNo(std::string_view fileName);

// The message files of a maildir that carry a DataNo: DataNo -> paths under cur/ and new/.
std::map<std::int64_t, std::vector<std::string>> maildirMessages(const std::string& path);

// Removes what an interrupted run left in tmp/ (files named by maildirBaseName).
void removeStaleTemps(const std::string& path);

// A maildir's cur/, new/ and tmp/, held open while messages are delivered into it.
class MaildirFolders {
  public:
    explicit MaildirFolders(const std::string& path);
    const Folder& cur() const { return cur_; }
    const Folder& fresh() const { return new_; }
    const Folder& tmp() const { return tmp_; }

  private:
    Folder cur_;
    Folder new_;
    Folder tmp_;
};

// A message written into a maildir's tmp/ but not yet delivered (see PendingFile).
struct MaildirMessage {
    PendingFile file;
    std::string name;  // its name in cur/ ("<base>:2,S") or new/ ("<base>")
    bool read = false;
};

// Writes one message into tmp/, its modification time set to `time`; any thread may.
MaildirMessage writeToMaildir(const MaildirFolders& dir, std::int64_t dataNo,
                              std::optional<std::time_t> time, std::string_view message, bool read);

// Delivers it into cur/ or new/ and returns its path. With replace, a file of the same name is
// replaced; without it, an existing one is an OutputError.
std::string deliver(const MaildirFolders& dir, MaildirMessage& message, bool replace);

}  // namespace exporting
