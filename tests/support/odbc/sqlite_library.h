#pragma once

// The libsqlite3 calls the ODBC fixtures use, gathered in one table.
#include <sqlite3.h>

namespace testsupport::sqlite {

struct Library {
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_close) close;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_prepare_v2) prepare_v2;
    decltype(&::sqlite3_bind_int64) bind_int64;
    decltype(&::sqlite3_bind_double) bind_double;
    decltype(&::sqlite3_bind_text) bind_text;
    decltype(&::sqlite3_bind_null) bind_null;
    decltype(&::sqlite3_step) step;
    decltype(&::sqlite3_reset) reset;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_errmsg) errmsg;
};

// The table of libsqlite3 functions.
const Library& library();

}  // namespace testsupport::sqlite
