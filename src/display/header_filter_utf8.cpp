// The header filter on UTF-8; see header_filter_utf8.h. Kept apart from the QString one so that
// a program calling only this one does not load Qt.
#include "display/header_filter_utf8.h"

#include "display/header_rule.h"

namespace display {
namespace {

struct StringOut {
    std::string& s;
    bool endsWith(char c) const { return !s.empty() && s.back() == c; }
    void replaceBack(char c) { s.back() = c; }
    void append(const char* p, std::size_t n) { s.append(p, n); }
};

}  // namespace

std::string filterHeadersUtf8(std::string_view utf8Text, int headerLevel) {
    if (headerLevel != Brief && headerLevel != Normal)
        return std::string(utf8Text);
    std::string out;
    out.reserve(utf8Text.size());
    StringOut writer{out};
    rule::filterInto(utf8Text.data(), utf8Text.size(), headerLevel, writer);
    return out;
}

}  // namespace display
