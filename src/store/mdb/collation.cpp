#include "store/mdb/collation.h"

#include <iconv.h>

#include <cmath>
#include <stdexcept>

#include "store/ascii.h"
#include "store/iconv_handle.h"
#include "store/mdb/text_decode.h"

namespace store::mdb {

namespace {

// UTF-32 code point -> CP932 bytes as one unit (lead << 8 | trail; a single byte b as b << 8),
// or 0 when CP932 has no such character. Converters are opened once per thread.
class Cp932Units {
  public:
    Cp932Units() : cd_(openIconv("CP932", "UTF-32LE")) {
        if (!cd_)
            throw std::runtime_error("iconv has no conversion from UTF-32LE to CP932");
    }

    std::uint32_t unit(char32_t cp) {
        if (cp < 0x80)
            return static_cast<std::uint32_t>(cp) << 8;
        unsigned char in[4] = {static_cast<unsigned char>(cp & 0xFF),
                               static_cast<unsigned char>((cp >> 8) & 0xFF),
                               static_cast<unsigned char>((cp >> 16) & 0xFF),
                               static_cast<unsigned char>((cp >> 24) & 0xFF)};
        unsigned char out[8] = {};
        char* inp = reinterpret_cast<char*>(in);
        char* outp = reinterpret_cast<char*>(out);
        std::size_t inLeft = sizeof in;
        std::size_t outLeft = sizeof out;
        iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_.get(), &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1))
            return 0;
        const std::size_t n = sizeof out - outLeft;
        if (n == 1)
            return static_cast<std::uint32_t>(out[0]) << 8;
        if (n == 2)
            return static_cast<std::uint32_t>(out[0]) << 8 | out[1];
        return 0;
    }

  private:
    IconvHandle cd_;
};

// One converter per thread: an iconv descriptor keeps the state of the call in progress, and
// text is compared on the window's thread and on export and index-building threads at once.
Cp932Units& cp932() {
    thread_local Cp932Units units;
    return units;
}

bool isNumber(const Value& v) {
    return v.isBool() || v.isInteger() || v.isDouble();
}

// Yes/No reads as -1/0, as Access stores it.
double numberOf(const Value& v) {
    if (v.isBool())
        return v.toBool() ? -1.0 : 0.0;
    if (v.isInteger())
        return static_cast<double>(v.toInteger());
    if (v.isDateTime())
        return v.toDateTime().days;
    return v.toDouble();
}

int compareNumbers(const Value& a, const Value& b) {
    if (a.isInteger() && b.isInteger())
        return a.toInteger() < b.toInteger() ? -1 : (a.toInteger() > b.toInteger() ? 1 : 0);
    const double x = numberOf(a);
    const double y = numberOf(b);
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) - std::isnan(y);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The rank of a kind of value when a column mixes kinds (it never does in a real table).
int rank(const Value& v) {
    if (v.isNull())
        return 0;
    if (isNumber(v) || v.isDateTime())
        return 1;
    return 2;
}

}  // namespace

SortKey textSortKey(const std::string& utf8) {
    SortKey key;
    key.reserve(utf8.size());
    for (char32_t cp : utf8ToCodePoints(utf8)) {
        cp = ascii::toUpper(cp);
        const std::uint32_t unit = cp932().unit(cp);
        key.push_back(unit != 0 ? unit : 0x10000u + static_cast<std::uint32_t>(cp));
    }
    return key;
}

int compareValues(const Value& a, const Value& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 0)
        return 0;
    if (ra == 1)
        return compareNumbers(a, b);
    const SortKey ka = textSortKey(a.toText());
    const SortKey kb = textSortKey(b.toText());
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

bool valuesEqual(const Value& column, const Value& operand) {
    if (column.isNull() || operand.isNull())
        return false;
    if (column.isText() || operand.isText())
        return column.isText() && operand.isText() && column.toText() == operand.toText();
    return compareNumbers(column, operand) == 0;
}

bool comparable(FieldType column, const Value& operand) {
    const bool textColumn = column == FieldType::Text || column == FieldType::Memo;
    if (column == FieldType::Unknown)
        return false;
    return textColumn == operand.isText();
}

}  // namespace store::mdb
