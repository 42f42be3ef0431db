// The counts label's text; see counts.h.
#include "browse/counts.h"

namespace browse {

std::string countsCaption(std::int64_t total, std::int64_t unread) {
    return "Total messages: " + std::to_string(total) +
           "    Unread messages: " + std::to_string(unread);
}

}  // namespace browse
