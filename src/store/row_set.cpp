#include "store/row_set.h"

#include <algorithm>

namespace store {

void RowSet::push_back(Row row) {
    if (shared_) {
        own_ = *this;
        shared_.reset();
        picks_.clear();
    }
    own_.push_back(std::move(row));
}

RowSet::operator std::vector<Row>() const {
    if (!shared_)
        return own_;
    std::vector<Row> rows;
    rows.reserve(picks_.size());
    for (std::uint32_t i : picks_)
        rows.push_back((*shared_)[i]);
    return rows;
}

bool operator==(const RowSet& a, const RowSet& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace store
