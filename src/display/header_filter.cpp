// The header filter; see header_filter.h.
#include "display/header_filter.h"

#include <array>
#include <cstddef>

namespace display {
namespace {

constexpr std::array<QStringView, 11> kClass3Names = {
    u"content-disposition", u"content-type", u"content-transfer-encoding",
    u"in-reply-to",         u"lines",        u"mime-version",
    u"organization",        u"received",     u"references",
    u"return-path",         u"return-receipt-to",
};
constexpr std::array<QStringView, 4> kClass2Names = {
    u"message-id", u"precedence", u"sender", u"x-mailer",
};
constexpr std::array<QStringView, 7> kClass1Names = {
    u"cc", u"date", u"errors-to", u"from", u"to", u"reply-to", u"subject",
};

// No listed name is longer than this; a longer name can only match the "x-" rule.
constexpr qsizetype kLongestListedName = 25;

template <std::size_t N>
bool listed(const std::array<QStringView, N>& names, QStringView name) {
  for (QStringView listedName : names) {
    if (listedName == name) return true;
  }
  return false;
}

constexpr char16_t toLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

constexpr bool isLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool hides(int headerLevel, int cls) {
  return (headerLevel == Brief && cls >= 2) || (headerLevel == Normal && cls == 3);
}

// Index of the first ": " in [begin, end), or -1.
qsizetype findNameEnd(const char16_t* begin, const char16_t* end) {
  for (const char16_t* p = begin; p + 1 < end; ++p) {
    if (p[0] == u':' && p[1] == u' ') return p - begin;
  }
  return -1;
}

// The class of the name [begin, begin + length), lower-cased on the way.
int classOfRawName(const char16_t* begin, qsizetype length) {
  if (length > kLongestListedName) {
    const bool xPrefix = toLower(begin[0]) == u'x' && begin[1] == u'-';
    return xPrefix ? 3 : 0;
  }
  std::array<char16_t, kLongestListedName> lowered{};
  for (qsizetype k = 0; k < length; ++k) lowered[static_cast<std::size_t>(k)] = toLower(begin[k]);
  return headerClass(QStringView(lowered.data(), length));
}

}  // namespace

int headerClass(QStringView lowerCasedName) {
  int cls = 0;
  if (lowerCasedName.startsWith(u"x-")) cls = 3;
  if (listed(kClass3Names, lowerCasedName)) cls = 3;
  if (listed(kClass2Names, lowerCasedName)) cls = 2;
  if (listed(kClass1Names, lowerCasedName)) cls = 1;
  return cls;
}

QString filterHeaders(QStringView rawText, int headerLevel) {
  if (headerLevel != Brief && headerLevel != Normal) return rawText.toString();

  const char16_t* const text = rawText.utf16();
  const qsizetype size = rawText.size();
  QString out;
  out.reserve(size);

  // Kept lines are gathered into runs [keptFrom, pos) and copied a run at a time. A kept line
  // ending in a lone "\r" followed by a run that starts with "\n" would read as one "\r\n" break
  // and lose a line, so that "\r" becomes "\n".
  auto appendRun = [&](qsizetype from, qsizetype to) {
    if (from < to && text[from] == u'\n' && out.endsWith(u'\r')) out.back() = u'\n';
    out.append(QStringView(text + from, to - from));
  };
  qsizetype keptFrom = 0;
  qsizetype pos = 0;
  int currentClass = 0;  // class of the current header name; the empty name is class 0
  while (pos < size) {
    const char16_t first = text[pos];
    // An empty line (one that starts with its line break) or a first character above "z" ends
    // the header section; lower-casing maps only "A" to "Z", so the raw character decides.
    if (first == u'\n' || first == u'\r' || first > u'z') break;

    qsizetype lineEnd = pos;
    while (lineEnd < size && text[lineEnd] != u'\n' && text[lineEnd] != u'\r') ++lineEnd;
    qsizetype next = lineEnd;
    if (next < size) {
      next += (text[next] == u'\r' && next + 1 < size && text[next + 1] == u'\n') ? 2 : 1;
    }

    if (isLetter(first)) {
      const qsizetype nameLength = findNameEnd(text + pos, text + lineEnd);
      if (nameLength >= 0) currentClass = classOfRawName(text + pos, nameLength);
    }
    if (hides(headerLevel, currentClass)) {
      appendRun(keptFrom, pos);
      keptFrom = next;
    }
    pos = next;
  }
  appendRun(keptFrom, size);
  return out;
}

}  // namespace display
