#pragma once

// The mail store file kept in step with the file on disk. The host application goes on writing
// the store while the viewer reads it, and libmdb holds what it read at opening (the catalog,
// each table's definition and usage map), so before each statement the file's stamp is
// compared with the one it was opened under; on any difference the file is opened afresh and
// everything read from the old one (tables, row indexes) is dropped with it.
//
// File times come from the kernel's coarse clock, so a second write within the same tick as
// the one the stamp shows would leave the stamp as it was. A stamp whose status-change time is
// younger than kSettleNs is therefore not trusted: until the file has been quiet that long,
// every statement reads the file afresh.
//
// A kept reading's stamp is looked at again only when something happened to the file or its
// path (PathWatch, one read that finds nothing, where a stat walks the whole path), and at
// least every kFullCheckNs for what the watch cannot show.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "store/mdb/decoded_rows.h"
#include "store/mdb/file_stamp.h"
#include "store/mdb/index_builder.h"
#include "store/mdb/jet_file.h"
#include "store/mdb/path_watch.h"

namespace store::mdb {

class StoreFile {
  public:
    // Longer than a tick of the kernel's file clock (1 to 10 ms) with room to spare.
    static constexpr std::int64_t kSettleNs = 50'000'000;
    // Whether a stamp's last change lies far enough back to show the next write.
    static bool settled(const FileStamp& stamp);
    // The longest a kept reading goes without its stamp being looked at while the watch of
    // its path is quiet.
    static constexpr std::int64_t kFullCheckNs = 1'000'000'000;

    // Opens the file (JetFile's checks and errors). With indexColumn, the row indexes of that
    // column in the tables with memos are built on another thread at once (IndexBuilder), and
    // decoded tables are read on other threads too (DecodedCache::readInBackground).
    StoreFile(std::string hostPath, std::string shownPath, std::string indexColumn = {});

    // The file as it is on disk now: the same JetFile while its stamp is unchanged, otherwise
    // a new one. Its page buffers are forgotten either way. Throws EDBEngineError when the file
    // can no longer be opened (removed, damaged, cut short while being written).
    std::shared_ptr<JetFile> current();

    // Opens the file afresh whatever its stamp says: something read from it was not what the
    // old reading expected. Row indexes still being built at connecting are given up.
    std::shared_ptr<JetFile> reopen();

    // Counts the openings; a statement bound to an older one binds again.
    std::uint64_t generation() const { return generation_; }

    // Whether the last current() kept the reading it had: the stamp was settled and unchanged.
    bool kept() const { return kept_; }

    // Gives the table the row index built at connecting for the column, when there is one for
    // this reading of the file and the table has none yet.
    // Failing that, the one an earlier process kept under this stamp (kept_index.h).
    void offerIndex(JetTable& table, std::size_t column);
    // Keeps the row index a statement's pass built for the column, for later processes (in a
    // process without background work: a command, not the viewer).
    void keepBuiltIndex(JetTable& table, std::size_t column);

    // The decoded tables of the current reading; emptied whenever the file is read afresh.
    DecodedCache& decoded() { return decoded_; }

  private:
    void open(const FileStamp& stamp);
    std::shared_ptr<JetFile> readAfresh();
    bool unchangedSinceChecked();

    std::string hostPath_;
    std::string shownPath_;
    std::shared_ptr<JetFile> file_;
    FileStamp stamp_;
    bool settled_ = false;  // the stamp can be trusted to show the next write
    bool background_ = false;
    std::uint64_t generation_ = 0;
    bool kept_ = false;
    std::unique_ptr<PathWatch> watch_;  // of the kept reading, from its first kept statement
    bool watchTried_ = false;
    std::int64_t checkedAt_ = 0;  // when the stamp was last looked at (monotonic coarse)
    DecodedCache decoded_;
    std::unique_ptr<IndexBuilder> builder_;
    std::set<std::string> keptIndexes_;    // taken or kept under this reading: "table.column"
    std::set<std::string> lookedForKept_;  // looked for in the cache folder once a reading
};

}  // namespace store::mdb
