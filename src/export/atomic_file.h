#pragma once

// A file that appears whole or not at all: written to a temporary file beside its final name
// (or in a folder of its own, as Maildir's tmp/), then renamed onto the final name. Until
// commit() the final name is untouched; a file never committed is removed.
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace exporting {

// A failure of the output (a folder that cannot be made, a full disk), naming the path.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class AtomicFile {
  public:
    // The temporary file is tempPath; it is created (or truncated) now.
    AtomicFile(std::string tempPath, std::string finalPath);
    // The usual temporary beside the final name: "<dir>/.<name>.tmp-<pid>".
    explicit AtomicFile(const std::string& finalPath);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // Flushes, closes, sets the modification time when given, and renames onto the final name.
    // Without replace, an existing final file is an OutputError and stays as it is.
    void commit(std::optional<std::time_t> mtime, bool replace);

    // The temporary name that AtomicFile(finalPath) uses, without the pid.
    static std::string tempPrefix(const std::string& finalPath);

  private:
    void flush();
    void discard();
    std::string temp_;
    std::string final_;
    int fd_ = -1;
    std::string buffer_;
    std::uint64_t size_ = 0;
};

// Makes a folder and its parents; OutputError when it cannot.
void makeFolders(const std::string& path);

// "PATH: reason" from errno.
std::string errnoMessage(const std::string& path);

}  // namespace exporting
