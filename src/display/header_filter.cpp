// The header filter; see header_filter.h. The rule itself is in header_rule.h.
#include "display/header_filter.h"

#include "display/header_rule.h"

namespace display {
namespace {

// A QString as filterInto writes it.
struct QStringOut {
    QString& s;
    bool endsWith(char16_t c) const { return s.endsWith(QChar(c)); }
    void replaceBack(char16_t c) { s.back() = QChar(c); }
    void append(const char16_t* p, std::size_t n) {
        s.append(QStringView(p, static_cast<qsizetype>(n)));
    }
};

}  // namespace

int headerClass(QStringView lowerCasedName) {
    return rule::classOfLowered(lowerCasedName.utf16(),
                                static_cast<std::size_t>(lowerCasedName.size()));
}

QString filterHeaders(QStringView rawText, int headerLevel) {
    if (headerLevel != Brief && headerLevel != Normal)
        return rawText.toString();
    QString out;
    out.reserve(rawText.size());
    QStringOut writer{out};
    rule::filterInto(rawText.utf16(), static_cast<std::size_t>(rawText.size()), headerLevel,
                     writer);
    return out;
}

}  // namespace display
