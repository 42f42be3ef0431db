// Maildir++ writing; see maildir.h.
#include "export/maildir.h"

#include <charconv>
#include <filesystem>

#include "export/atomic_file.h"
#include "export/folder_names.h"

namespace exporting {

namespace fs = std::filesystem;

namespace {
// Marks a file name as written here. maildirDataNo rejects names without it, so changing it would
// hide messages delivered earlier.
constexpr std::string_view kSuffix = ".orvane";
}

std::string maildirFolderPath(const std::string& root, std::string_view folderName) {
    return root + "/." + imapModifiedUtf7(folderName);
}

void makeMaildir(const std::string& path, bool subfolder) {
    for (const char* sub : {"cur", "new", "tmp"})
        makeFolders(path + "/" + sub);
    if (subfolder && !fs::exists(path + "/maildirfolder")) {
        AtomicFile marker(path + "/maildirfolder");
        marker.commit(std::nullopt, true);
    }
}

// DataNo 42 at 1709251200 gives "1709251200.D42.orvane"; without a time the first part is 0. The
// same DataNo and time give the same name in each run, so nothing random may be added.
std::string maildirBaseName(std::int64_t dataNo, std::optional<std::time_t> time) {
    return std::to_string(static_cast<long long>(time.value_or(0))) + ".D" +
           std::to_string(dataNo) + std::string(kSuffix);
}

std::optional<std::int64_t> maildirDataNo(std::string_view name) {
    // For "1709251200.D42.orvane:2,S" the first dot is at index 10, the number starts at 12, rest
    // is ".orvane:2,S" and after is ":2,S". The part before the dot is not checked.
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || name.substr(dot + 1, 1) != "D")
        return std::nullopt;
    const char* begin = name.data() + dot + 2;
    const char* end = name.data() + name.size();
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // A number too large for 64 bits also ends here, through ec.
    if (ec != std::errc() || ptr == begin)
        return std::nullopt;
    const std::string_view rest(ptr, static_cast<std::size_t>(end - ptr));
    if (rest.substr(0, kSuffix.size()) != kSuffix)
        return std::nullopt;
    const std::string_view after = rest.substr(kSuffix.size());
    // Only flags (":") or size fields (",") may follow the suffix, so "1.D42.orvane.bak" is not
    // taken for message 42.
    if (!after.empty() && after.front() != ':' && after.front() != ',')
        return std::nullopt;
    return value;
}

std::map<std::int64_t, std::vector<std::string>> maildirMessages(const std::string& path) {
    std::map<std::int64_t, std::vector<std::string>> out;
    for (const char* sub : {"cur", "new"}) {
        std::error_code ec;
        // With ec passed, a missing directory gives an empty loop instead of an exception.
        for (const auto& entry : fs::directory_iterator(path + "/" + sub, ec)) {
            if (auto no = maildirDataNo(entry.path().filename().string()))
                out[*no].push_back(entry.path().string());
        }
    }
    return out;
}

// Goes by the name alone and cannot tell a leftover from a file being written now, so it must run
// before writeToMaildir starts on this maildir.
void removeStaleTemps(const std::string& path) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path + "/tmp", ec)) {
        if (maildirDataNo(entry.path().filename().string()))
            fs::remove(entry.path(), ec);
    }
}

MaildirFolders::MaildirFolders(const std::string& path)
    : cur_(path + "/cur"), new_(path + "/new"), tmp_(path + "/tmp") {}

MaildirMessage writeToMaildir(const MaildirFolders& dir, std::int64_t dataNo,
                              std::optional<std::time_t> time, std::string_view message,
                              bool read) {
    std::string base = maildirBaseName(dataNo, time);
    // The flag is left out of the name used in tmp/ and appears only in the delivered one. base is
    // copied here because it is moved from below.
    std::string name = read ? base + ":2,S" : base;
    const std::string target = (read ? dir.cur() : dir.fresh()).path() + "/" + name;
    return {PendingFile(dir.tmp(), std::move(base), message, time, target), std::move(name), read};
}

std::string deliver(const MaildirFolders& dir, MaildirMessage& message, bool replace) {
    // Must choose the same directory as writeToMaildir did for its target, so both go by the read
    // flag.
    const Folder& folder = message.read ? dir.cur() : dir.fresh();
    message.file.place(folder, message.name, replace);
    return folder.path() + "/" + message.name;
}

}  // namespace exporting
