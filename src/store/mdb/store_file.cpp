#include "store/mdb/store_file.h"

namespace store::mdb {

StoreFile::StoreFile(std::string hostPath, std::string shownPath)
    : hostPath_(std::move(hostPath)), shownPath_(std::move(shownPath)) {
    reopen();
}

// The stamp is taken before the file is read: a write after it shows at the next check.
void StoreFile::open(const FileStamp& stamp) {
    auto fresh = std::make_shared<JetFile>(hostPath_, shownPath_);
    file_ = std::move(fresh);
    stamp_ = stamp;
    ++generation_;
}

std::shared_ptr<JetFile> StoreFile::current() {
    const auto now = stampOf(hostPath_);
    if (!file_ || !now || *now != stamp_)
        return reopen();
    file_->forgetPages();
    return file_;
}

std::shared_ptr<JetFile> StoreFile::reopen() {
    // A file that cannot be stat'ed is opened anyway, for JetFile's report of why.
    const FileStamp stamp = stampOf(hostPath_).value_or(FileStamp{});
    file_.reset();
    open(stamp);
    return file_;
}

}  // namespace store::mdb
