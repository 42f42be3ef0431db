/*
 * Collects finished pages in memory and writes them in sorted batches to a temporary file that
 * takes the target's name at commit. allocate() only hands out numbers, so one page can point to
 * another before either is written. write() fills pending_, and writePending() empties it when the
 * queue is full or when commit() runs.
 */
#include "jet/page_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jet/jet_writer.h"

namespace jet {

namespace {
constexpr std::size_t kPendingPages = 2048;
}

PageOutput::PageOutput(std::string path, std::uint32_t pageSize, std::uint32_t firstFreePage,
                       std::uint32_t maxPages, std::string limitMessage)
    : path_(std::move(path)),
      tempPath_(path_ + ".XXXXXX"),
      pageSize_(pageSize),
      nextPage_(firstFreePage),
      maxPages_(maxPages),
      limitMessage_(std::move(limitMessage)) {
    // mkstemp replaces the X's in tempPath_ with the name it picked. The file sits in the target's
    // directory, so the later rename does not have to cross file systems.
    fd_ = mkstemp(tempPath_.data());
    if (fd_ < 0) {
        throw Error("cannot create a file beside " + path_ + ": " + std::strerror(errno));
    }
    // mkstemp creates the file with access for its owner only.
    fchmod(fd_, 0644);
}

PageOutput::~PageOutput() {
    if (fd_ >= 0)
        close(fd_);
    if (!committed_)
        unlink(tempPath_.c_str());
}

std::uint32_t PageOutput::allocate(std::uint32_t count) {
    // The sum is taken in 64 bits so that a large count cannot wrap round and pass the check.
    if (std::uint64_t{nextPage_} + count > maxPages_)
        throw Error(limitMessage_);
    const std::uint32_t first = nextPage_;
    nextPage_ += count;
    return first;
}

void PageOutput::write(std::uint32_t number, std::vector<std::uint8_t> bytes) {
    pending_.emplace_back(number, std::move(bytes));
    if (pending_.size() >= kPendingPages)
        writePending();
}

void PageOutput::writePending() {
    std::sort(pending_.begin(), pending_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<iovec> run;
    std::uint32_t first = 0;
    auto writeRun = [&] {
        std::size_t done = 0, total = run.size() * pageSize_;
        std::size_t index = 0;
        while (done < total) {
            // Linux takes at most 1024 buffers per call, so a run of 2048 pages needs at least two
            // calls.
            const int count = static_cast<int>(std::min<std::size_t>(run.size() - index, 1024));
            const ssize_t n =
                pwritev(fd_, run.data() + index, count,
                        static_cast<off_t>(first) * pageSize_ + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw Error("cannot write " + path_ + ": " + std::strerror(errno));
            }
            done += static_cast<std::size_t>(n);
            // Skip the iovecs written in full; trim a partly written one.
            std::size_t skip = static_cast<std::size_t>(n);
            // With 4096-byte pages, n = 5000 passes one buffer and moves the start of the next by
            // 904 bytes.
            while (skip > 0 && index < run.size()) {
                if (skip >= run[index].iov_len) {
                    skip -= run[index].iov_len;
                    ++index;
                } else {
                    run[index].iov_base = static_cast<std::uint8_t*>(run[index].iov_base) + skip;
                    run[index].iov_len -= skip;
                    skip = 0;
                }
            }
        }
        run.clear();
    };
    for (auto& [number, bytes] : pending_) {
        // One call covers one contiguous range of the file, so a gap in the page numbers ends the
        // run.
        if (!run.empty() && number != first + run.size())
            writeRun();
        if (run.empty())
            first = number;
        run.push_back({bytes.data(), bytes.size()});
    }
    if (!run.empty())
        writeRun();
    pending_.clear();
}

void PageOutput::commit() {
    writePending();
    // The sync comes before the rename so that the target's name does not appear ahead of its
    // data.
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        fd_ = -1;
        throw Error("cannot write " + path_ + ": " + std::strerror(errno));
    }
    fd_ = -1;
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        throw Error("cannot create " + path_ + ": " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace jet
