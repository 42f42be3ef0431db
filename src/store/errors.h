#pragma once

#include <stdexcept>
#include <string>

namespace store {

// A misuse of the engine's objects (a missing field name, changing a connected database's
// parameters, preparing an open query).
class EDatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The engine's own failure: a file or data source that cannot be opened, a missing table or
// column, a statement the engine cannot run. The only error class the program catches.
class EDBEngineError : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

// The registry reader's failure: a value of a type that cannot be read as text.
class ERegistryException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace store
