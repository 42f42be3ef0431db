// Measures the header filter's throughput at the Normal level on two 10 MB texts: one whose header
// section has 100,000 lines, and one with a short header and a long body. Prints MB/s, counting a
// megabyte as 1,000,000 characters of text (the size of the same text in single-byte code).
#include "display/header_filter.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qsizetype kTargetSize = 10'000'000;

QString longHeaderText() {
    const QString block = QStringLiteral(
        "Received: from relay.example.com by mx.example.com with SMTP id 12345; Mon, 1 Apr 2002\n"
        "\tby the second relay of the example network, a folded continuation line\n"
        "From: sender@example.com\n"
        "X-Mailer: Some Mailer 1.0, a program that sends mail from the desktop\n"
        "Subject: the progress meeting on Monday morning in the large room\n");
    QString text;
    text.reserve(kTargetSize + block.size());
    for (int i = 0; i < 20'000; ++i)
        text += block;  // 5 lines each, 100,000 header lines
    text += u'\n';
    while (text.size() < kTargetSize)
        text += QStringLiteral("a body line of the message.\n");
    return text;
}

QString longBodyText() {
    QString text = QStringLiteral(
        "Received: from relay.example.com\n"
        "From: sender@example.com\n"
        "Subject: a long body\n"
        "\n");
    text.reserve(kTargetSize + 100);
    while (text.size() < kTargetSize) {
        text += QStringLiteral("本文の行です。 a body line with some words in it, ending here.\n");
    }
    return text;
}

void run(const char* label, const QString& text) {
    constexpr int kRounds = 10;
    qint64 best = -1;
    qsizetype kept = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QString out = display::filterHeaders(text, display::Normal);
        const qint64 ns = timer.nsecsElapsed();
        kept = out.size();
        best = best < 0 ? ns : std::min(best, ns);
    }
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    const double seconds = static_cast<double>(best) / 1e9;
    std::printf("%-28s %6.2f MB in %8.3f ms: %8.0f MB/s (kept %lld chars)\n", label, megabytes,
                seconds * 1e3, megabytes / seconds, static_cast<long long>(kept));
}

}  // namespace

int main() {
    run("100,000 header lines", longHeaderText());
    run("short header, long body", longBodyText());
    return 0;
}
