#pragma once

// Tables read whole and kept decoded between statements. The message list and the unread list
// are two statements on DataTBL with the same key, run one after the other at every folder
// switch: both, and the lists of every other folder, are picked from one decoded pass over
// the table, kept by column (numbers as numbers, texts in large blocks: nine bytes a cell
// where a value takes forty), and a list's rows are built only when they are read (RowSet).
//
// Until the whole table is decoded (on a thread of its own in a session), a list of one key of
// an integer column (the folder's messages) is decoded by itself: the rows of that key alone,
// read through the column's row index (or in the pass that builds it), kept by column as the
// whole table is, with the columns other lists of the same output asked for (the unread list
// is then picked from the message list's rows). A list's rows are then neither allocated one
// by one nor freed one by one.
//
// A decoded set belongs to one reading of the file (StoreFile drops it with that reading), so
// it is only as fresh as the file's stamp says: StoreFile reads the file afresh whenever the
// stamp changed or is too young to trust. Tables with memo or binary columns in a statement
// are not kept (their values are large; the row index serves them).
#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "store/mdb/executor.h"
#include "store/mdb/file_stamp.h"
#include "store/mdb/jet_file.h"
#include "store/row_set.h"

namespace store::mdb {

class DecodedRows {
  public:
    // Texts are kept in blocks of up to this many bytes (a longer text in a block of its own).
    static constexpr std::size_t kTextBlock = std::size_t{1} << 20;

    // One pass over every row of the table decoding the output and extra columns. Throws what
    // decoding throws (EDBEngineError for damage, or for a text too long to keep), and Stopped
    // when stop is set. textBlock is at most kTextBlock (smaller in tests).
    struct Stopped {};
    DecodedRows(JetTable& table, std::vector<std::size_t> output, std::vector<std::size_t> extra,
                const std::atomic<bool>* stop = nullptr, std::size_t textBlock = kTextBlock);
    // The rows whose integer column holds value, in table order: read through the column's row
    // index when the table has one, otherwise in a full pass that builds the index and keeps
    // it with the table (as a plain reading of the plan would). Throws Misplaced when the index
    // leads to a place that holds no such row (the file changed unseen), and what decoding
    // throws (the index is then not kept).
    struct Misplaced {};
    struct Key {
        std::size_t column = 0;
        std::int64_t value = 0;
        bool operator==(const Key&) const = default;
    };
    DecodedRows(JetTable& table, std::vector<std::size_t> output, std::vector<std::size_t> extra,
                Key key, std::size_t textBlock = kTextBlock);
    ~DecodedRows();

    // Whether the plan's rows can be picked from this set: the same output, and every filter
    // and order column decoded.
    bool serves(const Plan& plan) const;
    // The plan's rows, as runPlan over a full pass would give them. The rows are built when
    // they are read.
    RowSet select(const Plan& plan);

    const std::vector<std::size_t>& output() const { return output_; }
    std::vector<std::size_t> extra() const;
    // The key whose rows alone the set holds; nullopt for the whole table.
    const std::optional<Key>& key() const { return key_; }
    std::size_t rows() const;

  private:
    // The decoded columns, by column: each cell a kind and a number (the integer, Yes/No as
    // -1/0, a double's bits, or where its text lies in the blocks of text).
    class Columns;

    const std::vector<std::uint32_t>& order(std::size_t column, bool descending);
    // The rows of each integer key of a column, in the order given (table order without an
    // order column); nullptr when the column holds other values than integers and nulls.
    using Group = std::shared_ptr<const std::vector<std::uint32_t>>;
    using Groups = std::map<std::int64_t, Group>;
    const Groups* groups(std::size_t column, std::optional<std::size_t> orderColumn,
                         bool descending);

    // The output and extra columns once each, in table order.
    std::vector<std::size_t> decodedColumns();

    std::vector<std::size_t> output_;
    std::vector<std::size_t> extra_;
    std::optional<Key> key_;
    std::shared_ptr<const Columns> columns_;
    std::map<std::pair<std::size_t, bool>, std::vector<std::uint32_t>> orders_;
    // The positions picked by recent plans (beyond those that are a group as it stands), so
    // that a list run again is picked at once.
    struct Picked {
        std::vector<Filter> filters;
        std::optional<std::size_t> orderColumn;
        bool descending;
        Group rows;
    };
    RowSet keepPicks(const Plan& plan, std::vector<std::uint32_t> picks);
    std::deque<Picked> picked_;
    std::size_t pickedRows_ = 0;
    std::map<std::tuple<std::size_t, std::optional<std::size_t>, bool>, std::optional<Groups>>
        groups_;
};

// The decoded sets of one reading of the file.
class DecodedCache {
  public:
    DecodedCache() = default;
    ~DecodedCache() { clear(); }
    DecodedCache(const DecodedCache&) = delete;
    DecodedCache& operator=(const DecodedCache&) = delete;

    // From now on new sets are read on a thread of their own, through a reading of the file at
    // hostPath of its own, and taken into use by a later statement once they are ready; only
    // a set read entirely under stamp is kept. Until then the statements read their rows as
    // before. Without it, a set is read at once by the statement that needs it.
    void readInBackground(std::string hostPath, std::string shownPath, FileStamp stamp);

    // The plan's rows from a decoded set of the table; nullopt when the plan names a memo or
    // binary column, or the table could not be read whole (damage is then reported, as before,
    // by the plain reading of the rows the statement asks for). A missing set is read only with
    // build (a statement run again, as the window's lists are at each folder switch): a one-off
    // statement reads only the rows it lists.
    std::optional<RowSet> select(JetTable& table, const Plan& plan, bool build = true);
    // Drops every set (stopping a set being read).
    void clear();

  private:
    struct Pending {
        std::unique_ptr<std::atomic<bool>> stop;
        std::future<std::unique_ptr<DecodedRows>> result;
    };
    struct TableSets {
        bool refused = false;
        std::optional<Pending> pending;
        std::vector<std::unique_ptr<DecodedRows>> sets;
        // The sets of one key each, the oldest first, and the columns beyond the output that
        // the plans of each output asked for.
        std::deque<std::unique_ptr<DecodedRows>> keySets;
        std::map<std::vector<std::size_t>, std::vector<std::size_t>> wanted;
    };
    struct Background {
        std::string hostPath;
        std::string shownPath;
        FileStamp stamp;
    };
    static void takeFinished(TableSets& kept);
    void start(TableSets& kept, const JetTable& table, const Plan& plan,
               std::vector<std::size_t> extra);
    static void keep(TableSets& kept, std::unique_ptr<DecodedRows> set);
    static std::optional<RowSet> selectKey(TableSets& kept, JetTable& table, const Plan& plan);

    std::optional<Background> background_;
    std::map<const JetTable*, TableSets> sets_;
};

}  // namespace store::mdb
