/*
 * Builds the table of SQLite entry points once, on the first call, and hands the same instance to
 * every caller; the initializers must follow the member order of Library.
 */
#include "support/odbc/sqlite_library.h"

namespace testsupport::sqlite {

const Library& library() {
    static const Library lib{&::sqlite3_open_v2,    &::sqlite3_close,      &::sqlite3_exec,
                             &::sqlite3_prepare_v2, &::sqlite3_bind_int64, &::sqlite3_bind_double,
                             &::sqlite3_bind_text,  &::sqlite3_bind_null,  &::sqlite3_step,
                             &::sqlite3_reset,      &::sqlite3_finalize,   &::sqlite3_errmsg};
    return lib;
}

}  // namespace testsupport::sqlite
