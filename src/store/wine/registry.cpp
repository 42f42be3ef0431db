/*
 * Finds one string value in the text of a Wine registry file, loading user.reg first when the data
 * directory is wanted. Control runs from GetDatabaseDir through parseDatabaseDir to
 * readRegistryString, which walks the lines and remembers whether the latest section header named
 * the wanted key. Names and quoted data are decoded to UTF-16, so that lengths are counted in
 * registry units, and only the result goes back to UTF-8. Hex data can span several lines, so the
 * data parser advances the same kind of line cursor as the main loop.
 */
#include "store/wine/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "store/ascii.h"
#include "store/errors.h"
#include "store/unicode.h"
#include "store/wine/wine_prefix.h"

namespace store {

namespace {

// The leading backslash is dropped before the lookup, and the upper case does not matter because
// names compare without regard to ASCII case.
constexpr std::string_view kDirectoryKey = "\\SOFTWARE\\ORVANE\\ORVANE MANAGER\\Directory";
constexpr std::string_view kDatabaseDirValue = "DatabaseDir";
// A Wine user.reg of a long-used prefix is a few MB.
constexpr std::uint64_t kMaxRegistryFile = 256ull << 20;

// A "hex(N):" line carries such a number itself, so "hex(2):" becomes kRegExpandSz without any
// mapping.
constexpr int kRegSz = 1;
constexpr int kRegExpandSz = 2;
constexpr int kRegBinary = 3;
constexpr int kRegDword = 4;
constexpr int kRegMultiSz = 7;

using Units = std::u16string;

// The -1 doubles as the "not a hex digit" test, so callers check the sign before using the result.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends the UTF-8 sequence at s[i] as UTF-16 units; a broken sequence gives U+FFFD.
void appendUtf8(std::string_view s, std::size_t& i, Units& out) {
    // Moves i past the sequence it decodes; the calling loops have no other step forward for these
    // bytes.
    appendUtf16(out, decodeUtf8(s, i));
}

// Decodes an escaped Wine string from s[pos] up to the unescaped `end` character. Returns
// the position after it, or nothing when the line ends first.
std::optional<std::size_t> decodeString(std::string_view s, std::size_t pos, char end, Units& out) {
    // Escapes are consumed whole inside the loop, so an escaped quote or bracket is never mistaken
    // for the end character.
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == end)
            return pos + 1;
        if (static_cast<unsigned char>(c) >= 0x80) {
            appendUtf8(s, pos, out);
            continue;
        }
        if (c != '\\') {
            out += static_cast<char16_t>(c);
            ++pos;
            continue;
        }
        // A backslash as the last character has nothing to escape, and the string is unterminated
        // anyway.
        if (++pos >= s.size())
            return std::nullopt;
        const char e = s[pos++];
        switch (e) {
            case 'a':
                out += u'\a';
                break;
            case 'b':
                out += u'\b';
                break;
            case 'e':
                out += u'\x1b';
                break;
            case 'f':
                out += u'\f';
                break;
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'v':
                out += u'\v';
                break;
            // Takes at most four hex digits, one UTF-16 unit: "\x30422" gives U+3042 and then an
            // ordinary "2".
            case 'x': {
                unsigned value = 0;
                int count = 0;
                while (count < 4 && pos < s.size() && hexDigit(s[pos]) >= 0) {
                    value = value * 16 + static_cast<unsigned>(hexDigit(s[pos++]));
                    ++count;
                }
                // Without any digit after it, the x stands for itself.
                out += count ? static_cast<char16_t>(value) : u'x';
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned value = static_cast<unsigned>(e - '0');
                    // The first octal digit is already in e, so up to two more follow: "\101"
                    // gives 1, 8, then 65, the letter A.
                    for (int count = 1;
                         count < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++count)
                        value = value * 8 + static_cast<unsigned>(s[pos++] - '0');
                    out += static_cast<char16_t>(value);
                } else if (static_cast<unsigned char>(e) >= 0x80) {
                    // Steps back onto the first byte of the sequence, because the decoder needs it
                    // from its start.
                    --pos;
                    appendUtf8(s, pos, out);
                } else {
                    // Covers the escaped backslash, quote and bracket, which stand for themselves.
                    out += static_cast<char16_t>(e);
                }
        }
    }
    return std::nullopt;
}

bool equalNames(const Units& a, const Units& b) {
    return ascii::equalsIgnoringCase<char16_t>(a, b);
}

Units fromUtf8(std::string_view s) {
    Units out;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80)
            out += static_cast<char16_t>(s[i++]);
        else
            appendUtf8(s, i, out);
    }
    return out;
}

// The lines of the text, without their line ends, one at a time (no list of them: a file of
// many short lines costs no more than its size).
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view& line) {
        // The comparison is strict, so a text ending in a line feed gives one more, empty line:
        // "a\n" yields "a", then "", and start_ becomes 3, past the size of 2.
        if (start_ > text_.size())
            return false;
        std::size_t nl = text_.find('\n', start_);
        if (nl == std::string_view::npos)
            nl = text_.size();
        line = text_.substr(start_, nl - start_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start_ = nl + 1;
        return true;
    }

  private:
    // The view does not own the text, which must outlive the object. With start_ it is the whole
    // state, so copying a Lines saves a position to read ahead from.
    std::string_view text_;
    std::size_t start_ = 0;
};

std::string_view skipSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Comma-separated hex bytes, continued over lines that end in a backslash. Takes the
// continuation lines it uses from `lines`.
std::optional<std::string> parseHexBytes(std::string_view data, Lines& lines) {
    std::string bytes;
    for (;;) {
        data = skipSpaces(data);
        while (!data.empty()) {
            if (data.front() == '\\') {
                // Only blanks may follow the continuation backslash. Leaving it in data makes the
                // check after the loop fetch another line instead of finishing.
                if (!skipSpaces(data.substr(1)).empty())
                    return std::nullopt;
                break;
            }
            const int hi = hexDigit(data.front());
            if (hi < 0)
                return std::nullopt;
            // A byte may have one digit or two: "a,0b" gives 10 and 11.
            int value = hi;
            data.remove_prefix(1);
            if (!data.empty() && hexDigit(data.front()) >= 0) {
                value = value * 16 + hexDigit(data.front());
                data.remove_prefix(1);
            }
            bytes += static_cast<char>(value);
            data = skipSpaces(data);
            if (!data.empty() && data.front() == ',')
                data = skipSpaces(data.substr(1));
            else if (!data.empty() && data.front() != '\\')
                return std::nullopt;
        }
        // Nothing left and no backslash means the value is complete; no data at all gives an empty
        // string, not a failure.
        if (data.empty())
            return bytes;
        if (!lines.next(data))
            return std::nullopt;
    }
}

// For types without text, only type and size are filled; readRegistryString needs just these to
// tell an empty value from one of the wrong type.
struct RegValue {
    int type = 0;
    std::size_t size = 0;  // bytes of data, as the registry would report them
    Units text;            // for the string types: the units up to the first NUL
};

Units unitsUpToNul(Units units) {
    if (auto nul = units.find(u'\0'); nul != Units::npos)
        units.resize(nul);
    return units;
}

// Parses the data part of a value line (after '='). Nothing when it is malformed.
std::optional<RegValue> parseData(std::string_view data, Lines& lines) {
    RegValue v;
    // Index of the first character after the opening quote, for example 8 for str(2):" and so on;
    // 0 means the data is not in a quoted form.
    std::size_t stringStart = 0;
    if (startsWith(data, "\"")) {
        v.type = kRegSz;
        stringStart = 1;
    } else if (startsWith(data, "str:\"")) {
        v.type = kRegSz;
        stringStart = 5;
    } else if (startsWith(data, "str(2):\"")) {
        v.type = kRegExpandSz;
        stringStart = 8;
    } else if (startsWith(data, "str(7):\"")) {
        v.type = kRegMultiSz;
        stringStart = 8;
    }
    if (stringStart) {
        Units units;
        if (!decodeString(data, stringStart, '"', units))
            return std::nullopt;
        // Counted before the text is cut at a NUL, so embedded NULs add to the size: "ab" gives (2
        // + 1) * 2 = 6 bytes, and an empty string still gives 2.
        v.size = (units.size() + 1) * 2;  // the stored string ends in a NUL
        v.text = unitsUpToNul(std::move(units));
        return v;
    }

    std::string_view hex;
    if (startsWith(data, "dword:")) {
        std::string_view digits = data.substr(6);
        // Exactly eight hex digits are checked and whatever follows is ignored. The number itself
        // is not kept, since no caller asks for it.
        if (digits.size() < 8)
            return std::nullopt;
        for (std::size_t i = 0; i < 8; ++i)
            if (hexDigit(digits[i]) < 0)
                return std::nullopt;
        v.type = kRegDword;
        v.size = 4;
        return v;
    }
    if (startsWith(data, "hex:")) {
        v.type = kRegBinary;
        hex = data.substr(4);
    } else if (startsWith(data, "hex(")) {
        std::size_t i = 4;
        unsigned type = 0;
        int count = 0;
        // Eight digits fill the 32 bits of type; a ninth is left unread, so the "):" check below
        // rejects the line.
        while (i < data.size() && hexDigit(data[i]) >= 0 && count < 8) {
            type = type * 16 + static_cast<unsigned>(hexDigit(data[i++]));
            ++count;
        }
        if (!count || data.substr(i, 2) != "):")
            return std::nullopt;
        // Clears the top bit so that the type stays non-negative as an int: hex(80000001) counts
        // as type 1.
        v.type = static_cast<int>(type & 0x7FFFFFFF);
        hex = data.substr(i + 2);
    } else {
        return std::nullopt;
    }
    auto bytes = parseHexBytes(hex, lines);
    if (!bytes)
        return std::nullopt;
    v.size = bytes->size();
    if (v.type == kRegSz || v.type == kRegExpandSz) {
        Units units;
        // Units are stored low byte first, so the bytes 42,30 give U+3042. An odd last byte counts
        // in size but adds nothing to the text.
        for (std::size_t i = 0; i + 1 < bytes->size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                           (static_cast<unsigned char>((*bytes)[i + 1]) << 8));
        v.text = unitsUpToNul(std::move(units));
    }
    return v;
}

}  // namespace

std::string readRegistryString(std::string_view regText, std::string_view keyPath,
                               std::string_view valueName) {
    if (!keyPath.empty() && keyPath.front() == '\\')
        keyPath.remove_prefix(1);
    const Units wantedKey = fromUtf8(keyPath);
    const Units wantedValue = fromUtf8(valueName);

    Lines lines(regText);
    std::optional<RegValue> found;
    bool inKey = false;
    std::string_view next;
    while (lines.next(next)) {
        std::string_view line = skipSpaces(next);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            Units name;
            // The file doubles the backslashes in key names, and decoding makes them single as in
            // keyPath. Whatever follows the bracket is ignored, and an unterminated header leaves
            // inKey false, so its values are skipped.
            inKey = decodeString(line, 1, ']', name) && equalNames(name, wantedKey);
            continue;
        }
        if (!inKey)
            continue;
        Units name;
        std::size_t pos;
        if (line.front() == '@') {
            pos = 1;  // the key's default value, which has an empty name
        } else if (line.front() == '"') {
            auto after = decodeString(line, 1, '"', name);
            if (!after)
                continue;
            pos = *after;
        } else {
            continue;  // comments (";"), options ("#time=") and anything malformed
        }
        std::string_view rest = skipSpaces(line.substr(pos));
        if (rest.empty() || rest.front() != '=')
            continue;
        rest = skipSpaces(rest.substr(1));
        // A malformed value takes no continuation lines: they are read as lines of their own.
        Lines after = lines;
        // Values with other names are parsed too, because only parsing tells how many continuation
        // lines belong to them.
        auto value = parseData(rest, after);
        if (value && equalNames(name, wantedValue))
            found = std::move(value);  // a later line sets the value again, as on loading
        if (value)
            lines = after;
    }

    // Size is tested before type, so a value with no data reads as empty whatever its type and
    // does not throw.
    if (!found || found->size == 0)
        return {};
    if (found->type != kRegSz && found->type != kRegExpandSz)
        throw ERegistryException("Invalid data type for '" + std::string(valueName) + "'");
    return utf16ToUtf8(found->text);
}

std::string parseDatabaseDir(std::string_view userRegText) {
    return readRegistryString(userRegText, kDirectoryKey, kDatabaseDirValue);
}

std::string GetDatabaseDir() {
    const std::string path = winePrefixDir() + "/user.reg";
    // Without blocking (a FIFO would wait for a writer for ever), only a regular file, only up
    // to a size a registry has, and in one read of that size.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Any failure to open counts as a missing file, so the caller gets an empty directory name and
    // no exception.
    if (fd < 0)
        return {};
    // Owns the descriptor from here on, so it is closed on the throws below as well as on the
    // normal return.
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw ERegistryException("The registry file '" + path + "' is not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxRegistryFile)
        throw ERegistryException("The registry file '" + path + "' is " + std::to_string(size) +
                                 " bytes, more than the " + std::to_string(kMaxRegistryFile >> 20) +
                                 " MB a registry file can be");
    // The size is fixed at this moment; bytes added to the file later are not read.
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // a file cut meanwhile: what was read
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that were never filled, so the parser does not see them as text.
    text.resize(got);
    return parseDatabaseDir(text);
}

}  // namespace store
