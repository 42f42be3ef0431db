#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace store {

class Query;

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
    DataSource() = default;
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    void setDataSet(Query* query);
    Query* dataSet() const { return query_; }

    // The program's change handler (OnDataChange).
    std::function<void()> onDataChange;

    // Bound controls (grid, navigator, text pane): told of every open, move and close,
    // before the change handler runs. Links may be added or removed from inside a handler.
    using Link = std::function<void(DataEvent)>;
    int addLink(Link link);
    void removeLink(int id);

  private:
    friend class Query;
    void notify(DataEvent event);

    Query* query_ = nullptr;
    std::vector<std::pair<int, Link>> links_;
    int nextLinkId_ = 1;
    // Cleared on destruction, so a notification in progress notices a handler destroying us.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace store
