#include "export/build_ahead.h"

#include <sched.h>

#include <algorithm>

namespace exporting {

unsigned defaultBuilders() {
    // The cores this process may run on (taskset, cgroups), not those the machine has: on one
    // core, builder threads would only take turns with the reader.
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0
                          ? CPU_COUNT(&set)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp(cores, 1, 4));
}

}  // namespace exporting
