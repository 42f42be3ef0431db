#include "store/driver.h"
#include "store/errors.h"

namespace store {

std::unique_ptr<Driver> openOdbcDriver(const ConnectionParams&) {
    throw EDBEngineError("The ODBC driver is not available in this build.");
}

}  // namespace store
