#pragma once

// An in-memory driver for tests of the engine layer: statements map to fixed results, and
// the driver counts what it was asked to do.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "store/driver.h"
#include "store/errors.h"
#include "store/statement_params.h"

namespace store::testing {

struct FakeStore {
    std::map<std::string, ResultSet> results;  // by statement text
    std::set<std::string> failPrepare;         // statements whose prepare fails
    std::set<std::string> failExecute;         // statements whose execution fails
    int prepares = 0;
    int executes = 0;
    std::vector<ParamValues> executedParams;
};

class FakeStatement : public PreparedStatement {
  public:
    FakeStatement(std::shared_ptr<FakeStore> store, std::string sql)
        : store_(std::move(store)), sql_(std::move(sql)) {}
    std::vector<std::string> parameterNames() const override { return store::parameterNames(sql_); }
    ResultSet execute(const ParamValues& params) override {
        ++store_->executes;
        store_->executedParams.push_back(params);
        if (store_->failExecute.count(sql_))
            throw EDBEngineError("Cannot run: " + sql_);
        auto it = store_->results.find(sql_);
        if (it == store_->results.end())
            throw EDBEngineError("No result for: " + sql_);
        return it->second;
    }

  private:
    std::shared_ptr<FakeStore> store_;
    std::string sql_;
};

class FakeDriver : public Driver {
  public:
    explicit FakeDriver(std::shared_ptr<FakeStore> store) : store_(std::move(store)) {}
    std::unique_ptr<PreparedStatement> prepare(const std::string& sql) override {
        ++store_->prepares;
        if (store_->failPrepare.count(sql))
            throw EDBEngineError("Cannot prepare: " + sql);
        return std::make_unique<FakeStatement>(store_, sql);
    }

  private:
    std::shared_ptr<FakeStore> store_;
};

// Routes openDriver to a FakeDriver on `store` for the lifetime of this object.
class FakeDriverScope {
  public:
    explicit FakeDriverScope(std::shared_ptr<FakeStore> store) {
        setDriverOpenerForTesting([store](const std::string&, const ConnectionParams&) {
            return std::make_unique<FakeDriver>(store);
        });
    }
    ~FakeDriverScope() { setDriverOpenerForTesting({}); }
    FakeDriverScope(const FakeDriverScope&) = delete;
    FakeDriverScope& operator=(const FakeDriverScope&) = delete;
};

// A result with an integer column "Id" holding 1..n.
inline ResultSet idRows(int n) {
    ResultSet r;
    r.columns = {{"Id", FieldType::Integer}};
    for (int i = 1; i <= n; ++i)
        r.rows.push_back({Value(i)});
    return r;
}

}  // namespace store::testing
