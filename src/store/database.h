#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/driver.h"

namespace store {

class Query;

// The connection: a driver name, NAME=VALUE parameter lines, and whether it is connected.
// Connections are always read-only; nothing is created beside the store.
class Database {
  public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& driverName() const { return driverName_; }
    // Throws EDatabaseError while connected.
    void setDriverName(const std::string& name);

    const ConnectionParams& params() const { return params_; }
    // Both throw EDatabaseError while connected.
    void clearParams();
    void addParam(const std::string& line);

    bool connected() const { return driver_ != nullptr; }
    // true: opens the driver (EDBEngineError on any failure, left unconnected).
    // false: closes every open query of this connection, then disconnects.
    void setConnected(bool on);

    // The open driver; throws EDatabaseError when not connected.
    Driver& driver();

  private:
    friend class Query;
    void attach(Query* q);
    void detach(Query* q);

    std::string driverName_;
    ConnectionParams params_;
    std::unique_ptr<Driver> driver_;
    std::vector<Query*> queries_;
};

}  // namespace store
