#pragma once

// Damages a written file on purpose: overwrites the bytes of a marker text with other bytes of
// the same length, so a value's stored length stays right while its contents are ones that the
// writer would refuse to produce.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oddstore {

// Replaces the single occurrence of `from` in the file with `to` (same length). Throws when the
// lengths differ or `from` does not occur exactly once, so a patch never lands somewhere else.
inline void patchFile(const std::string& path, std::string_view from, std::string_view to) {
    if (from.size() != to.size() || from.empty())
        throw std::invalid_argument("a patch must keep the length of the bytes it replaces");
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + path);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t at = bytes.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("the marker to patch is not in " + path);
    if (bytes.find(from, at + 1) != std::string::npos)
        throw std::runtime_error("the marker to patch occurs more than once in " + path);
    std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The UTF-16LE bytes of an ASCII text, as a Jet4 file stores it.
inline std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace oddstore
