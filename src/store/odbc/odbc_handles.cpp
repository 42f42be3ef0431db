/*
 * Turns ODBC return codes into exceptions that carry the driver's own messages, and ties a
 * handle's release to an object's lifetime. A failed call hands its code and handle to check,
 * which gathers the records through diagnostics and throws. Handle takes the same path when an
 * allocation fails, but asks the parent handle, as there is no new one to hold records.
 */
#include "store/odbc/odbc_handles.h"

#include <vector>

#include "store/errors.h"
#include "store/unicode.h"

namespace store::odbc {

std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::string out;
    if (handle == SQL_NULL_HANDLE)
        return out;
    // ODBC numbers the records from 1; the loop ends at the first number that yields no record.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> message(1024);
        SQLRETURN rc =
            SQLGetDiagRecW(handleType, handle, record, state, &nativeError, message.data(),
                           static_cast<SQLSMALLINT>(message.size()), &length);
        // The message was cut. length is its full size without the terminator, so 1500 leads to a
        // second read into 1501 units.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            message.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, record, state, &nativeError, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!succeeded(rc))
            break;
        const auto text = [](const SQLWCHAR* p, std::size_t n) {
            return utf16ToUtf8(std::u16string(p, p + n));
        };
        const auto messageLength =
            std::min<std::size_t>(static_cast<std::size_t>(length), message.size() - 1);
        if (!out.empty())
            out += "; ";
        out += text(message.data(), messageLength);
        out += " (" + text(state, 5) + ")";
    }
    return out;
}

bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const std::string& what) {
    if (succeeded(rc))
        return;
    std::string detail = diagnostics(handleType, handle);
    if (detail.empty())
        detail = rc == SQL_INVALID_HANDLE ? "invalid handle" : "no diagnostic from the driver";
    throw EDBEngineError(what + ": " + detail);
}

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent, const std::string& what) : type_(type) {
    const SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
    if (!succeeded(rc)) {
        // A failed allocation leaves its records on the parent: the connection for a statement,
        // the environment for a connection.
        const SQLSMALLINT parentType = type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
        handle_ = SQL_NULL_HANDLE;
        check(rc, parentType, parent, what);
    }
}

Handle::~Handle() {
    // A moved-from Handle holds the null handle, so the driver's handle is freed once.
    if (handle_ != SQL_NULL_HANDLE)
        SQLFreeHandle(type_, handle_);
}

}  // namespace store::odbc
