#pragma once

// Owning handles for GMime's objects, and the one-time library start.
#include <memory>

#include <gmime/gmime.h>

namespace mail {

struct GObjectUnref {
    void operator()(void* object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// g_mime_init, once per process.
void startGMime();

}  // namespace mail
