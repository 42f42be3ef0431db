/*
 * Converts UTF-8 text into the bytes each Jet format stores, and reports input it cannot convert
 * as std::invalid_argument. StoredText picks the route by format: UTF-16LE for Jet4, code page 932
 * through iconv for Jet3. The Jet4 route tries a fast single pass and falls back to utf8ToUtf16()
 * for surrogate pairs, faults and texts that begin with a byte order mark. The length handed back
 * is in the unit of the format, which the row encoder compares with the column size.
 */
#include "jet/text_encoding.h"

#include <cerrno>
#include <stdexcept>

namespace jet {

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // i stays at the lead byte until a sequence is complete, so the message gives the start of the
    // faulty sequence.
    auto bad = [&](const char* what) {
        throw std::invalid_argument(std::string("invalid UTF-8 (") + what + ") at byte " +
                                    std::to_string(i));
    };
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        if (b0 < 0x80) {
            cp = b0;
            // 0xC0 and 0xC1 are left out because they could only start an overlong form of an
            // ASCII character.
            len = 1;
        } else if (b0 >= 0xC2 && b0 < 0xE0) {
            cp = b0 & 0x1F;
            len = 2;
        } else if (b0 >= 0xE0 && b0 < 0xF0) {
            cp = b0 & 0x0F;
            len = 3;
        } else if (b0 >= 0xF0 && b0 < 0xF5) {
            cp = b0 & 0x07;
            len = 4;
        } else {
            bad("bad lead byte");
        }
        if (i + len > s.size())
            bad("truncated sequence");
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                bad("bad continuation byte");
            cp = (cp << 6) | (b & 0x3F);
        }
        // Two-byte forms need no test here, since a lead byte from 0xC2 already gives at least
        // U+0080.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            bad("overlong or out of range");
        }
        if (cp >= 0xD800 && cp <= 0xDFFF)
            bad("surrogate");
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 after the subtraction, giving the pair D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::vector<std::uint8_t> jet4TextBytes(const std::u16string& units) {
    std::vector<std::uint8_t> out;
    // U+FEFF is stored as FF FE, the same bytes that mark the compressed form, so plain storage
    // would be misread for a text that begins with it.
    if (units.empty() || units.front() != 0xFEFF) {
        out.reserve(units.size() * 2);
        for (char16_t u : units) {
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        return out;
    }
    // Compressed form: FF FE, then runs of one-byte characters (U+0001..U+00FF) and of two-byte
    // characters, each switch marked by a 00 byte. A two-byte character whose low byte is 0 would
    // read as a switch, so such a text has no form at all.
    out = {0xFF, 0xFE};
    // The form starts in one-byte mode, so the leading U+FEFF itself needs a switch. U+FEFF, A,
    // U+3042 becomes FF FE 00 FF FE 00 41 00 42 30.
    bool compressed = true;
    for (char16_t u : units) {
        const bool oneByte = u >= 0x01 && u <= 0xFF;
        if (oneByte != compressed) {
            out.push_back(0);
            compressed = oneByte;
        }
        if (oneByte) {
            out.push_back(static_cast<std::uint8_t>(u));
        } else {
            if ((u & 0xFF) == 0) {
                throw std::invalid_argument(
                    "a text that starts with U+FEFF cannot also hold U+0000 or a character whose "
                    "low byte "
                    "is 0 in a Jet4 file");
            }
            out.push_back(static_cast<std::uint8_t>(u & 0xFF));
            out.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    return out;
}

std::vector<std::uint8_t> jet4TextBytes(std::string_view s, std::size_t& units) {
    // Fast path: decode and store UTF-16LE directly; anything unusual goes the careful way.
    std::vector<std::uint8_t> out(s.size() * 2);
    std::uint8_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned b0 = *p;
        if (b0 < 0x80) {
            o[0] = static_cast<std::uint8_t>(b0);
            o[1] = 0;
            o += 2;
            ++p;
        } else if (b0 >= 0xC2 && b0 < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            const unsigned cp = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
            o[0] = static_cast<std::uint8_t>(cp);
            o[1] = static_cast<std::uint8_t>(cp >> 8);
            o += 2;
            p += 2;
        } else if (b0 >= 0xE0 && b0 < 0xF0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80) {
            const unsigned cp = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            // Overlong forms and surrogates leave the loop so that the careful path can raise the
            // error with its position.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                break;
            o[0] = static_cast<std::uint8_t>(cp);
            o[1] = static_cast<std::uint8_t>(cp >> 8);
            o += 2;
            p += 3;
        } else {
            break;  // four-byte sequences and faults
        }
    }
    // The test looks at the bytes written, where a leading U+FEFF shows up as FF FE.
    const bool bom = out.size() >= 2 && o - out.data() >= 2 && out[0] == 0xFF && out[1] == 0xFE;
    if (p != end || bom) {
        // The careful path starts again from the first byte and drops the partial output.
        const std::u16string all = utf8ToUtf16(s);
        units = all.size();
        return jet4TextBytes(all);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    units = out.size() / 2;
    return out;
}

Cp932Encoder::Cp932Encoder() : cd_(store::openIconv("CP932", "UTF-8")) {
    if (!cd_) {
        throw std::runtime_error("iconv has no conversion from UTF-8 to CP932");
    }
}

std::string Cp932Encoder::encode(std::string_view utf8) {
    // The extra 8 bytes keep the buffer from being empty, so doubling it always adds room.
    std::string out(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());  // iconv's interface is not const-correct
    std::size_t inLeft = utf8.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    // Returns the descriptor to its initial state, because it is reused and an earlier call may
    // have stopped partway.
    iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        if (iconv(cd_.get(), &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                // The resize may move the buffer, so the write position is kept as a count and dst
                // is rebuilt from it. The conversion then continues from where in stopped.
                const std::size_t used = static_cast<std::size_t>(dst - out.data());
                out.resize(out.size() * 2);
                dst = out.data() + used;
                outLeft = out.size() - used;
                continue;
            }
            // iconv leaves in at the start of the sequence it could not convert, so the bytes
            // consumed give its position.
            const std::size_t at = utf8.size() - inLeft;
            throw std::invalid_argument(errno == EILSEQ
                                            ? "character at byte " + std::to_string(at) +
                                                  " has no code page 932 form"
                                            : "invalid UTF-8 at byte " + std::to_string(at));
        }
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

StoredText::StoredText(Format format) {
    // Only Jet3 opens a converter; its absence is what tells encode() to use the Jet4 form.
    if (format == Format::Jet3)
        cp932_.emplace();
}

std::vector<std::uint8_t> StoredText::encode(const std::string& utf8, std::size_t& length) {
    if (!cp932_)
        return jet4TextBytes(utf8, length);
    const std::string bytes = cp932_->encode(utf8);
    // A double-byte character counts as two here, so a Jet3 column of size 50 holds 25 of them.
    length = bytes.size();
    return {bytes.begin(), bytes.end()};
}

}  // namespace jet
