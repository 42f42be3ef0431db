#include "store/data_source.h"

#include <algorithm>

#include "store/query.h"

namespace store {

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

int DataSource::addLink(Link link) {
    const int id = nextLinkId_++;
    links_.emplace_back(id, std::move(link));
    return id;
}

void DataSource::removeLink(int id) {
    std::erase_if(links_, [id](const auto& entry) { return entry.first == id; });
}

void DataSource::notify(DataEvent event) {
    // Handlers may add or remove links, or open and close other queries, while this runs:
    // walk a snapshot of the ids and call a copy of each link that is still there. A handler
    // may even destroy this source: stop then.
    const std::shared_ptr<bool> alive = alive_;
    std::vector<int> ids;
    ids.reserve(links_.size());
    for (const auto& entry : links_)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = std::find_if(links_.begin(), links_.end(),
                               [id](const auto& entry) { return entry.first == id; });
        if (it == links_.end())
            continue;
        Link link = it->second;
        if (link)
            link(event);
        if (!*alive)
            return;
    }
    if (event == DataEvent::Closed)
        return;
    if (auto handler = onDataChange)
        handler();
}

}  // namespace store
