#pragma once

// The file a Jet writer produces, page by page: pages go to a temporary file beside the target,
// in any order (each numbered when it was started), and the file is renamed into place only
// when complete. Destroyed before commit(), it removes the temporary file. The file never grows
// past its limit: a page numbered beyond it is refused.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jet {

class PageOutput {
  public:
    // Throws jet::Error when no file can be created beside path. maxPages: the file's limit;
    // limitMessage: the error allocate() raises past it.
    PageOutput(std::string path, std::uint32_t pageSize, std::uint32_t firstFreePage,
               std::uint32_t maxPages, std::string limitMessage);
    ~PageOutput();
    PageOutput(const PageOutput&) = delete;
    PageOutput& operator=(const PageOutput&) = delete;

    const std::string& path() const { return path_; }
    std::uint32_t pageSize() const { return pageSize_; }

    // Numbers `count` consecutive new pages and returns the first. Throws jet::Error (and numbers
    // none) when the file would pass its limit.
    std::uint32_t allocate(std::uint32_t count = 1);
    // The number the next allocated page gets: the file's length in pages.
    std::uint32_t pageCount() const { return nextPage_; }

    // Queues a finished page (pageSize bytes); pages go out sorted, runs of consecutive pages in
    // one system call each.
    void write(std::uint32_t number, std::vector<std::uint8_t> bytes);

    // Writes what is queued, syncs the file and renames it into place. Throws jet::Error.
    void commit();
    bool committed() const { return committed_; }

  private:
    void writePending();

    std::string path_;
    std::string tempPath_;
    std::uint32_t pageSize_;
    std::uint32_t nextPage_;
    std::uint32_t maxPages_;
    std::string limitMessage_;
    int fd_ = -1;
    bool committed_ = false;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> pending_;
};

}  // namespace jet
