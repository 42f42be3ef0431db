#pragma once

// libsqlite3, loaded at run time: the test support library is not linked against it.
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

// The loaded library; throws std::runtime_error when libsqlite3.so.0 cannot be loaded.
const Library& library();

}  // namespace testsupport::sqlite
