#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace store {

class Query;
class DataSource;

// A bound control's link to a data source, as addLink returns it: the handler hears the source's
// notifications until this object is destroyed or reset. Move-only; harmless when the source
// has gone first, so an owner needs no particular order of destruction.
class DataLink {
  public:
    DataLink() = default;
    ~DataLink() { reset(); }
    DataLink(DataLink&& other) noexcept;
    DataLink& operator=(DataLink&& other) noexcept;
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    // Unlinks now; nothing when unlinked already.
    void reset();

  private:
    friend class DataSource;
    struct Table;
    DataLink(std::weak_ptr<Table> table, int id) : table_(std::move(table)), id_(id) {}

    std::weak_ptr<Table> table_;
    int id_ = 0;
};

// What happened to a data source's query, as its bound controls see it.
enum class DataEvent {
    Opened,  // the query was opened (the current row is its first)
    Moved,   // the current row moved or was positioned again
    Closed,  // the query was closed
};

// Links a query to the program's change handler and to the controls bound to it.
// The change notification is raised once after the query opens and after every positioning
// while it is open (also one that keeps the row); never when it closes. Bound controls are
// told first, then the change handler runs.
class DataSource {
  public:
    DataSource();
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    void setDataSet(Query* query);
    Query* dataSet() const { return query_; }

    // The program's change handler (OnDataChange).
    std::function<void()> onDataChange;

    // Bound controls (grid, navigator, text pane): told of every open, move and close,
    // before the change handler runs, for as long as the returned link lives. Links may be
    // added or dropped from inside a handler.
    using Listener = std::function<void(DataEvent)>;
    [[nodiscard]] DataLink addLink(Listener listener);

  private:
    friend class Query;
    void notify(DataEvent event);

    Query* query_ = nullptr;
    std::shared_ptr<DataLink::Table> links_;
    // Cleared on destruction, so a notification in progress notices a handler destroying us.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace store
