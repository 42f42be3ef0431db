#include "store/mdb/text_decode.h"

#include "store/unicode.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace store::mdb {

constexpr char32_t kReplacement = kReplacementCharacter;

std::string jet4TextToUtf8(const unsigned char* bytes, std::size_t size) {
    // Expand the compressed form into UTF-16 code units first.
    std::u16string expanded;
    const char16_t* units = nullptr;
    std::size_t count = 0;
    bool dangling = false;
    std::u16string plain;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        expanded.resize(size);
        bool compressed = true;
        std::size_t i = 2;
        while (i < size) {
            if (bytes[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                expanded[count++] = bytes[i++];
            } else if (i + 1 < size) {
                expanded[count++] = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
                i += 2;
            } else {
                dangling = true;
                break;
            }
        }
        units = expanded.data();
    } else {
        count = size / 2;
        plain.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            plain[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        dangling = size % 2 != 0;
        units = plain.data();
    }

    // At most three bytes per unit (a pair of two takes four), three for the dangling byte.
    std::string out(count * 3 + 3, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            *p++ = static_cast<char>(u);
        } else if (u < 0xD800 || u > 0xDFFF) {
            p = putUtf8(p, u);
        } else if (u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            p = putUtf8(p, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                               (static_cast<char32_t>(units[i + 1]) - 0xDC00));
            ++i;
        } else {
            p = putUtf8(p, kReplacement);  // a lone surrogate
        }
    }
    if (dangling)
        p = putUtf8(p, kReplacement);
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

CodePageDecoder::CodePageDecoder(const std::string& charset)
    : charset_(charset), cd_(openIconv("UTF-8", charset.c_str())) {
    if (!cd_)
        throw std::runtime_error("iconv has no conversion from " + charset + " to UTF-8");
}

std::string CodePageDecoder::decode(const unsigned char* bytes, std::size_t size) {
    std::string out;
    if (size == 0)
        return out;
    std::vector<char> buffer(size * 4 + 16);
    // iconv takes a non-const input pointer but never writes through it.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = size;
    iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* outp = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd_.get(), &in, &inLeft, &outp, &outLeft);
        const int err = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (err == E2BIG)
            continue;
        // EILSEQ: a byte the code page does not define; EINVAL: a lead byte cut off at the end.
        appendUtf8(out, kReplacement);
        ++in;
        --inLeft;
        iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string charsetForCodePage(int codePage) {
    if (codePage <= 0 || codePage == 932)
        return "CP932";
    const std::string name = "CP" + std::to_string(codePage);
    return openIconv("UTF-8", name.c_str()) ? name : "CP932";
}

std::u32string utf8ToCodePoints(const std::string& utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int len = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        }
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (s[i + k] & 0x3F);
        }
        const char32_t minimum = len == 3 ? 0x800 : (len == 4 ? 0x10000 : 0x80);
        if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

}  // namespace store::mdb
