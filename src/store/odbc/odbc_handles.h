#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace store::odbc {

// The driver's diagnostic records of a handle as one text: "[vendor][component]message (SQLSTATE)",
// several records joined by "; ". Empty when there are none.
std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Throws EDBEngineError "<what>: <diagnostics>" unless rc is a success.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const std::string& what);

bool succeeded(SQLRETURN rc);

// One ODBC handle of the given type, freed on destruction.
class Handle {
  public:
    Handle(SQLSMALLINT type, SQLHANDLE parent, const std::string& what);
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : type_(other.type_), handle_(other.handle_) {
        other.handle_ = SQL_NULL_HANDLE;
    }
    Handle& operator=(Handle&&) = delete;

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }

  private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

}  // namespace store::odbc
