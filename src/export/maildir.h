#pragma once

// A Maildir++ tree: the root is a maildir (INBOX), each store folder a maildir ".NAME" beside
// its cur/, new/ and tmp/, NAME in IMAP modified UTF-7. A message is written to tmp/ and
// renamed into cur/ (read, with the "S" flag) or new/ (unread). Its file name carries the
// DataNo, so that a later run can tell which messages are there already.
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Writes one message through tmp/ into cur/ ("<base>:2,S") or new/ ("<base>"), its
// modification time set to `time`. Returns the final path. With replace, a file of the same
// name is replaced; without it, an existing one is an OutputError.
std::string deliverToMaildir(const std::string& path, std::int64_t dataNo,
                             std::optional<std::time_t> time, std::string_view message, bool read,
                             bool replace);

}  // namespace exporting
