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

// A folder held open, so that files are made and named in it by their names alone (no walk
// down the whole path for each file).
class Folder {
  public:
    // OutputError when it cannot be opened.
    explicit Folder(std::string path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

// A file written whole before it gets its final name, so that one thread can write it and
// another name it in the order it wants. Made with no name at all in `tmp` (O_TMPFILE) where
// the file system can, else as tmp/tempName,N (N a number of its own). place() links it under its
// final name; a file never placed leaves nothing behind (a nameless file goes when it is closed or
// the process dies; a temporary name is removed).
class PendingFile {
  public:
    // Writes `bytes` and sets the modification time when given; OutputError when it cannot
    // (the message names `finalPath`). `tmp` must outlive the file.
    PendingFile(const Folder& tmp, std::string tempName, std::string_view bytes,
                std::optional<std::time_t> mtime, const std::string& finalPath);
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;

    // Gives the file `name` in `folder`. Without replace an existing file of that name is an
    // OutputError and stays as it is.
    void place(const Folder& folder, const std::string& name, bool replace);

  private:
    void discard();
    const Folder* tmp_ = nullptr;
    std::string tempName_;
    int fd_ = -1;
    bool named_ = false;  // written as tmp/tempName (no O_TMPFILE)
};

// Whether pending files are made with no name (O_TMPFILE, the default where the file system can)
// or under their temporary names, as where it cannot; for tests of both ways.
void setNamelessPendingFiles(bool nameless);

// Makes a folder and its parents; OutputError when it cannot.
void makeFolders(const std::string& path);

// "PATH: reason" from errno.
std::string errnoMessage(const std::string& path);

}  // namespace exporting
