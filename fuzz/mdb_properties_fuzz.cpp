// Fuzzes the check of the catalog's property data (MSysObjects.LvProp) against libmdb's own
// parser: the input is a property blob; whatever store::mdb::checkProperties accepts is handed
// to mdb_kkd_to_props, which must then neither read past the blob nor loop. libmdb is not
// built with the sanitizers, so the blob is placed to end where an unreadable page begins:
// any read past it stops the run. Only JetDamage may escape the check.
#include <glib.h>
#include <mdbtools.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jet/jet_writer.h"
#include "store/mdb/jet_checks.h"

namespace {

// A handle on a small Jet4 file: mdb_kkd_to_props needs one for its text conversion.
MdbHandle* handle() {
    static MdbHandle* mdb = [] {
        const std::string path = "/tmp/orvane-props-fuzz-" + std::to_string(::getpid()) + ".mdb";
        jet::Database db;
        db.tables.push_back({"T", {{"A", jet::Type::Long}}, {}});
        jet::writeDatabase(db, path);
        MdbHandle* h = mdb_open(path.c_str(), MDB_NOFLAGS);
        std::remove(path.c_str());
        if (!h)
            std::abort();
        return h;
    }();
    return mdb;
}

unsigned get16(const std::uint8_t* p) {
    return p[0] | static_cast<unsigned>(p[1]) << 8;
}

// Whether a property block of the (checked) blob names one property twice (by index or by two
// names of the same bytes): libmdb's hash table then leaks the replaced key and value. Real
// files never do; such blobs are left out here so that the leak does not fill the fuzzer's
// memory. (Names of other bytes that libmdb converts to the same text leak too: rare, and
// left to the leak checker being off around libmdb's call.)
bool namesAPropertyTwice(const std::uint8_t* p, std::size_t n) {
    std::vector<std::string_view> names;
    for (std::size_t pos = 4; pos + 6 <= n;) {
        const std::size_t len = get16(p + pos) | static_cast<std::size_t>(get16(p + pos + 2)) << 16;
        const unsigned type = get16(p + pos + 4);
        if (len < 6 || len > n - pos)
            return false;
        if (type == 0x80) {
            names.clear();
            for (std::size_t q = 6; q + 2 <= len; q += 2 + get16(p + pos + q))
                names.emplace_back(reinterpret_cast<const char*>(p + pos + q + 2),
                                   std::min<std::size_t>(get16(p + pos + q), len - q - 2));
        } else if (type <= 2 && len >= 12) {
            std::set<std::string_view> seen;
            const std::uint8_t* b = p + pos + 6;
            const std::size_t bn = len - 6;
            for (std::size_t q = 6 + get16(b + 4); q + 8 <= bn;) {
                const std::size_t elem = get16(b + q + 4);
                if (elem >= names.size() || q + 8 + get16(b + q + 6) > bn)
                    break;
                if (!seen.insert(names[elem]).second)
                    return true;
                if (get16(b + q) == 0)
                    break;
                q += get16(b + q);
            }
        }
        pos += len;
    }
    return false;
}

// Room for a blob of up to kRoom bytes that ends at an unreadable page.
constexpr std::size_t kRoom = 1u << 20;
std::uint8_t* guarded() {
    static std::uint8_t* end = [] {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* p = ::mmap(nullptr, kRoom + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (p == MAP_FAILED ||
            ::mprotect(static_cast<std::uint8_t*>(p) + kRoom, page, PROT_NONE) != 0)
            std::abort();
        return static_cast<std::uint8_t*>(p) + kRoom;
    }();
    return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string blob(reinterpret_cast<const char*>(data), size);
    try {
        store::mdb::checkProperties(blob);
    } catch (const store::mdb::JetDamage&) {
        return 0;
    }
    // libmdb compares the first four bytes as a C string: shorter blobs are never parsed.
    if (size < 4)
        return 0;
    if (size > kRoom || namesAPropertyTwice(data, size))
        return 0;
    std::uint8_t* copy = guarded() - size;
    std::memcpy(copy, data, size);
    __lsan_disable();
    GPtrArray* props = mdb_kkd_to_props(handle(), copy, size);
    __lsan_enable();
    if (props) {
        for (guint i = 0; i < props->len; ++i)
            mdb_free_props(static_cast<MdbProperties*>(g_ptr_array_index(props, i)));
        g_ptr_array_free(props, TRUE);
    }
    return 0;
}
