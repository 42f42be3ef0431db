#include "store/database.h"

#include <algorithm>
#include <exception>

#include "store/errors.h"
#include "store/query.h"

namespace store {

Database::Database() = default;

Database::~Database() {
    setConnected(false);
    for (Query* q : queries_)
        q->database_ = nullptr;
}

void Database::setDriverName(const std::string& name) {
    if (connected())
        throw EDatabaseError(
            "Cannot change the driver of a connected database; disconnect it first.");
    driverName_ = name;
}

void Database::clearParams() {
    if (connected())
        throw EDatabaseError(
            "Cannot change the parameters of a connected database; disconnect it first.");
    params_.clear();
}

void Database::addParam(const std::string& line) {
    if (connected())
        throw EDatabaseError(
            "Cannot change the parameters of a connected database; disconnect it first.");
    params_.push_back(line);
}

void Database::setConnected(bool on) {
    if (on) {
        if (connected())
            return;
        // Every failure to connect is the engine's error, whatever the driver threw.
        try {
            driver_ = openDriver(driverName_, params_);
        } catch (const EDBEngineError&) {
            throw;
        } catch (const std::exception& e) {
            throw EDBEngineError(e.what());
        }
        if (!driver_)
            throw EDBEngineError("The database driver '" + driverName_ + "' opened no connection.");
        return;
    }
    if (!connected())
        return;
    // Closing a query tells its bound controls, whose handlers may open or close queries:
    // work from a snapshot and skip queries destroyed meanwhile.
    const std::vector<Query*> snapshot = queries_;
    for (Query* q : snapshot)
        if (std::find(queries_.begin(), queries_.end(), q) != queries_.end())
            q->close();
    // Prepared statements belong to the driver that goes away. A query that a handler opened
    // again meanwhile is closed once more.
    for (Query* q : std::vector<Query*>(queries_)) {
        if (std::find(queries_.begin(), queries_.end(), q) == queries_.end())
            continue;
        q->dropStatement();
    }
    driver_.reset();
}

Driver& Database::driver() {
    if (!driver_)
        throw EDatabaseError("The database is not connected.");
    return *driver_;
}

void Database::attach(Query* q) {
    queries_.push_back(q);
}

void Database::detach(Query* q) {
    std::erase(queries_, q);
}

}  // namespace store
