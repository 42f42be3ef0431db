#pragma once

// unixODBC opens the user's odbc.ini ($ODBCINI, else ~/.odbc.ini of the passwd entry) with
// O_CREAT on every look-up and on every connection, so a missing one is created; and it skips
// one that it cannot open for writing, so that a look-up finds nothing there. While a guard
// lives, a missing user file is replaced by /dev/null (nothing is created, no data source is
// lost: there is none to find), and a user file that unixODBC would skip is refused outright, so
// that no check is made on entries other than those the driver manager uses.
//
// It works through the process environment (ODBCINI): make look-ups and connections from one
// thread at a time.
#include <string>

namespace store::odbc {

// The user's odbc.ini as unixODBC finds it.
std::string userIniPath();

class UserIniGuard {
  public:
    // Throws EDBEngineError when the user's odbc.ini exists but cannot be opened for writing.
    UserIniGuard();
    ~UserIniGuard();
    UserIniGuard(const UserIniGuard&) = delete;
    UserIniGuard& operator=(const UserIniGuard&) = delete;

  private:
    bool replaced_ = false;
    bool hadValue_ = false;
    std::string saved_;
};

}  // namespace store::odbc
