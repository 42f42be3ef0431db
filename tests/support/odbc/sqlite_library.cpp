#include "support/odbc/sqlite_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace testsupport::sqlite {

namespace {

template <typename F>
void resolve(void* handle, const char* name, F& target) {
    void* symbol = dlsym(handle, name);
    if (!symbol)
        throw std::runtime_error(std::string("libsqlite3 has no ") + name);
    target = reinterpret_cast<F>(symbol);
}

Library load() {
    void* handle = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(std::string("cannot load libsqlite3.so.0: ") + dlerror());
    Library lib{};
    resolve(handle, "sqlite3_open_v2", lib.open_v2);
    resolve(handle, "sqlite3_close", lib.close);
    resolve(handle, "sqlite3_exec", lib.exec);
    resolve(handle, "sqlite3_prepare_v2", lib.prepare_v2);
    resolve(handle, "sqlite3_bind_int64", lib.bind_int64);
    resolve(handle, "sqlite3_bind_double", lib.bind_double);
    resolve(handle, "sqlite3_bind_text", lib.bind_text);
    resolve(handle, "sqlite3_bind_null", lib.bind_null);
    resolve(handle, "sqlite3_step", lib.step);
    resolve(handle, "sqlite3_reset", lib.reset);
    resolve(handle, "sqlite3_finalize", lib.finalize);
    resolve(handle, "sqlite3_errmsg", lib.errmsg);
    return lib;  // the library stays loaded for the process
}

}  // namespace

const Library& library() {
    static const Library lib = load();
    return lib;
}

}  // namespace testsupport::sqlite
