#include "store/data_source.h"

#include <algorithm>
#include <utility>

#include "store/query.h"

namespace store {

// The listeners of one source, by link id in order of linking. Links hold it weakly.
struct DataLink::Table {
    std::vector<std::pair<int, DataSource::Listener>> entries;
    int nextId = 1;
};

DataLink::DataLink(DataLink&& other) noexcept
    : table_(std::move(other.table_)), id_(std::exchange(other.id_, 0)) {}

DataLink& DataLink::operator=(DataLink&& other) noexcept {
    if (this != &other) {
        reset();
        table_ = std::move(other.table_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void DataLink::reset() {
    if (const auto table = table_.lock())
        std::erase_if(table->entries, [id = id_](const auto& entry) { return entry.first == id; });
    table_.reset();
    id_ = 0;
}

DataSource::DataSource() : links_(std::make_shared<DataLink::Table>()) {}

DataSource::~DataSource() {
    *alive_ = false;
    setDataSet(nullptr);
}

void DataSource::setDataSet(Query* query) {
    if (query == query_)
        return;
    if (query_)
        query_->detachSource(this);
    query_ = query;
    if (query_)
        query_->attachSource(this);
}

DataLink DataSource::addLink(Listener listener) {
    const int id = links_->nextId++;
    links_->entries.emplace_back(id, std::move(listener));
    return DataLink(links_, id);
}

void DataSource::notify(DataEvent event) {
    // Handlers may add or remove links, or open and close other queries, while this runs:
    // walk a snapshot of the ids and call a copy of each link that is still there. A handler
    // may even destroy this source: stop then.
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<DataLink::Table> links = links_;
    std::vector<int> ids;
    ids.reserve(links->entries.size());
    for (const auto& entry : links->entries)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = std::find_if(links->entries.begin(), links->entries.end(),
                               [id](const auto& entry) { return entry.first == id; });
        if (it == links->entries.end())
            continue;
        Listener listener = it->second;
        if (listener)
            listener(event);
        if (!*alive)
            return;
    }
    if (event == DataEvent::Closed)
        return;
    if (auto handler = onDataChange)
        handler();
}

}  // namespace store
