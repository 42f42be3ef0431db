// Fuzzes the Wine registry reader. The input is a user.reg text; when it holds a NUL, the part
// after the last NUL names the key and value to read instead ("key|value"). Only
// ERegistryException may escape the reader; every result must be valid UTF-8 without NULs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/errors.h"
#include "store/wine/registry.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& value) {
    std::fprintf(stderr, "registry invariant broken: %s (%zu bytes)\n", what, value.size());
    std::abort();
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        if (len == 0 || i + len > s.size())
            return false;
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

void check(const std::string& value) {
    if (!validUtf8(value))
        fail("result is not valid UTF-8", value);
    if (value.find('\0') != std::string::npos)
        fail("result holds a NUL", value);
}

template <typename Read>
void readOne(Read read) {
    try {
        check(read());
    } catch (const store::ERegistryException&) {
        // A value of a type that is not text: the reader's documented failure.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    readOne([&] { return store::parseDatabaseDir(input); });

    const std::size_t nul = input.rfind('\0');
    if (nul != std::string_view::npos) {
        const std::string_view text = input.substr(0, nul);
        const std::string_view names = input.substr(nul + 1);
        const std::size_t bar = names.find('|');
        const std::string_view key = names.substr(0, bar);
        const std::string_view value =
            bar == std::string_view::npos ? std::string_view{} : names.substr(bar + 1);
        readOne([&] { return store::readRegistryString(text, key, value); });
    } else {
        readOne([&] { return store::readRegistryString(input, "Software\\Wine", ""); });
    }
    return 0;
}
