// Fuzzes the header filter: the first byte picks the level, the rest is the text as UTF-8.
// Checks that the filter only ever leaves out whole lines, that levels other than Brief and
// Normal change nothing, that Brief keeps no more than Normal and that filtering is idempotent (for texts without lone carriage returns).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include <QString>

#include "display/header_filter.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "header_filter invariant broken: %s\n", what);
    std::abort();
}

// Length of the line at `pos` with its break ("\r\n", "\n" or a lone "\r").
qsizetype pieceLength(const QString& s, qsizetype pos) {
    qsizetype end = pos;
    while (end < s.size() && s[end] != u'\n' && s[end] != u'\r') ++end;
    if (end < s.size()) end += (s[end] == u'\r' && end + 1 < s.size() && s[end + 1] == u'\n') ? 2 : 1;
    return end - pos;
}

// True when `out` is `in` with some of its lines (each with its break) left out.
bool isLineSubsequence(const QString& in, const QString& out) {
    qsizetype o = 0;
    for (qsizetype i = 0; i < in.size();) {
        const qsizetype len = pieceLength(in, i);
        if (o + len <= out.size() && QStringView(out).mid(o, len) == QStringView(in).mid(i, len)) o += len;
        i += len;
    }
    return o == out.size();
}

bool hasLoneCr(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s[i] == u'\r' && (i + 1 == s.size() || s[i + 1] != u'\n')) return true;
    return false;
}

// Levels: mostly 0..3, a few out-of-range values from the top of the byte range.
int levelOf(std::uint8_t b) { return b < 0xF0 ? b % 4 : static_cast<int>(b) - 0xF8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int level = levelOf(data[0]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                           static_cast<qsizetype>(size - 1));

    const QString out = display::filterHeaders(text, level);
    if (level != display::Brief && level != display::Normal) {
        if (out != text) fail("a level that hides nothing changed the text");
        return 0;
    }
    if (!isLineSubsequence(text, out)) fail("output is not the input with whole lines left out");
    // Leaving out a line between a lone "\r" and a line that starts with "\n" joins the two
    // breaks into one "\r\n", so the output's lines are no longer the input's: the checks that
    // compare one output with another hold only without lone carriage returns.
    if (hasLoneCr(text)) return 0;
    if (display::filterHeaders(out, level) != out) fail("filtering the output again changed it");

    const QString brief = level == display::Brief ? out : display::filterHeaders(text, display::Brief);
    const QString normal = level == display::Normal ? out : display::filterHeaders(text, display::Normal);
    if (!isLineSubsequence(normal, brief)) fail("Brief kept a line that Normal hides");
    return 0;
}
