#include "store/driver.h"
#include "store/errors.h"

namespace store {

std::unique_ptr<Driver> openFileDriver(const ConnectionParams&) {
    throw EDBEngineError("The MSACCESS driver is not available in this build.");
}

}  // namespace store
