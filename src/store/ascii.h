#pragma once

// ASCII letters, digits and case folding. Names of tables, columns, parameters, keywords and
// drive letters compare this way; unlike <cctype>, nothing here depends on the process locale
// (which Qt sets), and bytes outside ASCII pass unchanged.
#include <string>
#include <string_view>

namespace store::ascii {

template <class C>
constexpr bool isUpper(C c) {
    return c >= C('A') && c <= C('Z');
}
template <class C>
constexpr bool isLower(C c) {
    return c >= C('a') && c <= C('z');
}
template <class C>
constexpr bool isLetter(C c) {
    return isUpper(c) || isLower(c);
}
template <class C>
constexpr bool isDigit(C c) {
    return c >= C('0') && c <= C('9');
}
template <class C>
constexpr bool isSpace(C c) {
    return c == C(' ') || c == C('\t') || c == C('\n') || c == C('\v') || c == C('\f') ||
           c == C('\r');
}
template <class C>
constexpr C toLower(C c) {
    return isUpper(c) ? static_cast<C>(c - C('A') + C('a')) : c;
}
template <class C>
constexpr C toUpper(C c) {
    return isLower(c) ? static_cast<C>(c - C('a') + C('A')) : c;
}

inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = toLower(c);
    return out;
}

inline std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = toUpper(c);
    return out;
}

template <class C>
constexpr bool equalsIgnoringCase(std::basic_string_view<C> a, std::basic_string_view<C> b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLower(a[i]) != toLower(b[i]))
            return false;
    return true;
}
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return equalsIgnoringCase<char>(a, b);
}
constexpr bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace store::ascii
