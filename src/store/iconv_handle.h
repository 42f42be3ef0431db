#pragma once

// An iconv conversion descriptor owned by a std::unique_ptr: closed when it goes, on every path.
#include <iconv.h>

#include <memory>
#include <type_traits>

namespace store {

struct IconvClose {
    using pointer = iconv_t;
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

// A descriptor converting from `from` to `to`; empty when iconv knows no such conversion.
inline IconvHandle openIconv(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    return IconvHandle(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

}  // namespace store
