#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/data_source.h"
#include "store/driver.h"

namespace store {

class Database;

// A read-only query on a connection: statement lines, named integer parameters, prepare,
// open and close, and a current row moved by first/prior/next/last, locate or moveTo.
class Query {
  public:
    explicit Query(Database& database);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // The statement: lines joined by line breaks. Any change closes the query and drops its
    // preparation.
    void clearSql();
    void addSql(const std::string& line);
    void setSql(const std::vector<std::string>& lines);
    const std::vector<std::string>& sqlLines() const { return sql_; }
    std::string sql() const;

    // Binds an integer to the named parameter (name without the colon, any case).
    // EDatabaseError when the statement has no parameter of that name. Values stay bound
    // when the statement changes.
    void setParamInteger(const std::string& name, std::int64_t value);
    // The statement's named parameters (lower-cased, without the colon), in order of first use.
    std::vector<std::string> paramNames() const;

    // Nothing when prepared already; EDatabaseError when open; EDBEngineError when the
    // engine cannot run the statement.
    void prepare();
    bool prepared() const { return statement_ != nullptr; }
    // Drops the preparation; EDatabaseError when open.
    void unprepare();

    // Prepares when needed, runs the statement and makes the first row current; nothing
    // when open. EDBEngineError when the engine cannot run it (the query stays closed).
    void open();
    // Nothing when closed. Drops the preparation unless prepare() made it.
    void close();
    bool active() const { return active_; }

    // Row count of the open result; 0 when closed, -1 when the engine cannot tell.
    std::int64_t recordCount() const;
    // Index of the current row, -1 when there is none.
    std::int64_t recNo() const;
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool isEmpty() const;

    // Moves, each raising the change notification as DataSource describes. EDatabaseError
    // when the query is closed.
    void first();
    void prior();
    void next();
    void last();
    // Makes row `row` current (for a grid): nothing when it is current already or out of range.
    void moveTo(std::int64_t row);
    // Makes current the first row, in result order, whose field equals `value` exactly;
    // returns false and changes nothing when none does. EDatabaseError for an unknown field.
    bool locate(const std::string& field, const Value& value);

    // Fields of the current row by name (any case). EDatabaseError for an unknown name.
    // Integer and double read 0 when null or there is no row; text is empty when null.
    const Value& field(const std::string& name) const;
    std::int64_t fieldAsInteger(const std::string& name) const;
    double fieldAsDouble(const std::string& name) const;
    std::string fieldAsText(const std::string& name) const;
    FieldType fieldType(const std::string& name) const;

    // The open result (empty when closed), for views over the whole list.
    const ResultSet& result() const;

  private:
    friend class Database;
    friend class DataSource;
    void notify(DataEvent event);
    // Closes the query and drops its preparation, whoever made it.
    void dropStatement();
    // The same for a change of statement: the preparation is kept aside, for the driver to
    // run the next statement as it when it can.
    void changeStatement();
    void requireActive(const char* operation) const;
    void positionChanged();
    int columnIndex(const std::string& name) const;
    void attachSource(DataSource* s);
    void detachSource(DataSource* s);

    Database* database_;
    std::vector<std::string> sql_;
    ParamValues params_;
    std::unique_ptr<PreparedStatement> statement_;
    std::unique_ptr<PreparedStatement> spare_;  // the statement dropped last, unprepared
    bool preparedByCall_ = false;
    bool active_ = false;
    ResultSet result_;
    std::int64_t row_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    std::vector<DataSource*> sources_;
    // Cleared on destruction, so a notification in progress notices a handler destroying us.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace store
