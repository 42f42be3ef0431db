/*
 * Keeps unixODBC from creating a missing user odbc.ini, and refuses one that it would silently
 * skip. The outermost guard does the work: it points ODBCINI at /dev/null if need be and puts the
 * old value back when it ends. The nesting count and the environment belong to the whole process,
 * so guards must end in the reverse order of their creation.
 */
#include "store/odbc/user_ini_guard.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "store/errors.h"

namespace store::odbc {

namespace {

int depth = 0;  // guards may nest (a look-up inside a connection step)

}  // namespace

std::string userIniPath() {
    // An empty ODBCINI counts as unset here.
    if (const char* ini = std::getenv("ODBCINI"); ini && *ini)
        return ini;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return std::string(pw->pw_dir) + "/.odbc.ini";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.odbc.ini";
}

UserIniGuard::UserIniGuard() {
    // An inner guard leaves replaced_ false, so its destructor changes nothing.
    if (depth++ > 0)
        return;
    const std::string path = userIniPath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (const char* old = std::getenv("ODBCINI")) {
            hadValue_ = true;
            saved_ = old;
        }
        ::setenv("ODBCINI", "/dev/null", 1);
        replaced_ = true;
        return;
    }
    // unixODBC opens it for writing and skips it when that fails; asked without opening it.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        const std::string reason = std::strerror(errno);
        // The destructor does not run for a constructor that throws, so the count is taken back
        // here; otherwise later guards would think themselves nested and do nothing.
        --depth;
        throw EDBEngineError("Cannot look up the ODBC data sources: unixODBC skips the file '" +
                             path + "' when it cannot open it for writing (" + reason +
                             "), so its data sources would not be the ones checked; make it "
                             "writable for this user or move its entries to another file");
    }
}

UserIniGuard::~UserIniGuard() {
    if (--depth > 0 || !replaced_)
        return;
    if (hadValue_)
        ::setenv("ODBCINI", saved_.c_str(), 1);
    else
        ::unsetenv("ODBCINI");
}

}  // namespace store::odbc
