// Fuzzes the header filter: the first byte picks the level, the rest is the text as UTF-8.
// Checks that the filter only ever leaves out whole lines, that levels other than Brief and
// Normal change nothing, that Brief keeps no more than Normal and that filtering is idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QList>
#include <QString>
#include <QStringView>

#include "display/header_filter.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "header_filter invariant broken: %s\n", what);
    std::abort();
}

// Length of the line at `pos` with its break ("\r\n", "\n" or a lone "\r").
qsizetype pieceLength(const QString& s, qsizetype pos) {
    qsizetype end = pos;
    while (end < s.size() && s[end] != u'\n' && s[end] != u'\r')
        ++end;
    if (end < s.size())
        end += (s[end] == u'\r' && end + 1 < s.size() && s[end + 1] == u'\n') ? 2 : 1;
    return end - pos;
}

// The text's lines without their breaks; a final break adds no line.
QList<QStringView> linesOf(const QString& s) {
    QList<QStringView> lines;
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype len = pieceLength(s, i);
        qsizetype text = len;
        while (text > 0 && (s[i + text - 1] == u'\n' || s[i + text - 1] == u'\r'))
            --text;
        lines.append(QStringView(s).mid(i, text));
        i += len;
    }
    return lines;
}

// True when `out`'s lines are `in`'s lines with some left out. A kept line's break may change
// (a lone "\r" before a line that starts with "\n" becomes "\n"), never its text.
bool isLineSubsequence(const QString& in, const QString& out) {
    const QList<QStringView> a = linesOf(in), b = linesOf(out);
    qsizetype o = 0;
    for (qsizetype i = 0; i < a.size() && o < b.size(); ++i)
        if (a[i] == b[o])
            ++o;
    return o == b.size();
}

// Levels: mostly 0..3, a few out-of-range values from the top of the byte range.
int levelOf(std::uint8_t b) {
    return b < 0xF0 ? b % 4 : static_cast<int>(b) - 0xF8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int level = levelOf(data[0]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                           static_cast<qsizetype>(size - 1));

    const QString out = display::filterHeaders(text, level);
    if (level != display::Brief && level != display::Normal) {
        if (out != text)
            fail("a level that hides nothing changed the text");
        return 0;
    }
    if (!isLineSubsequence(text, out))
        fail("output is not the input with whole lines left out");
    if (display::filterHeaders(out, level) != out)
        fail("filtering the output again changed it");

    const QString brief =
        level == display::Brief ? out : display::filterHeaders(text, display::Brief);
    const QString normal =
        level == display::Normal ? out : display::filterHeaders(text, display::Normal);
    if (!isLineSubsequence(normal, brief))
        fail("Brief kept a line that Normal hides");
    return 0;
}
