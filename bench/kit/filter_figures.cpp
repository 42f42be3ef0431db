/*
 * Builds long mail texts out of the benchmark store's mails and measures how fast the header
 * filter gets through them, beside a memcpy of the same text. Both builders split the sample mails
 * into header and body, lay down a header section and fill up with bodies to the wanted size. Both
 * rates count characters, so they can be compared directly.
 */
#include "filter_figures.h"

#include <QList>
#include <QStringView>

#include <cstring>
#include <vector>

#include "bench_store.h"
#include "display/header_filter.h"

namespace benchkit {
namespace {

// The header section and the body of a mail of the store.
struct Parts {
    QString header;  // ends with the line break of its last line
    QString body;
};

// The first line break stays with the header and the empty line goes to neither part: "A:
// 1\r\n\r\nHi" has end = 4 and gives "A: 1\r\n" and "Hi".
Parts partsOf(const std::string& mail) {
    const std::size_t end = mail.find("\r\n\r\n");
    return {QString::fromStdString(mail.substr(0, end + 2)),
            QString::fromStdString(mail.substr(end + 4))};
}

std::vector<Parts> sampleMails() {
    const benchstore::MessageSet set(200);
    std::vector<Parts> mails;
    for (int i = 0; i < set.size(); ++i) {
        const std::string text = set.text(i);
        if (!text.empty())
            mails.push_back(partsOf(text));
    }
    return mails;
}

// Goes round the bodies until the text is long enough, then cuts it to exactly size. At least one
// body must have text, or the loop would not end.
void appendBody(QString& text, const std::vector<Parts>& mails, qsizetype size) {
    for (std::size_t i = 0; text.size() < size; ++i)
        text += mails[i % mails.size()].body;
    text.truncate(size);
}

// Writes to a volatile cannot be dropped, which keeps the measured work alive.
volatile std::size_t sink = 0;

}  // namespace

QString headerHeavyText(int headerLines, qsizetype size) {
    const std::vector<Parts> mails = sampleMails();
    QString text;
    text.reserve(size + 4096);
    int lines = 0;
    for (std::size_t i = 0; lines < headerLines; ++i) {
        for (const QStringView line :
             QStringView(mails[i % mails.size()].header).split(u"\r\n", Qt::SkipEmptyParts)) {
            text += line;
            text += QStringLiteral("\r\n");
            if (++lines == headerLines)
                break;
        }
    }
    text += QStringLiteral("\r\n");
    appendBody(text, mails, size);
    return text;
}

QString bodyHeavyText(qsizetype size) {
    const std::vector<Parts> mails = sampleMails();
    QString text = mails.front().header + QStringLiteral("\r\n");
    text.reserve(size + 4096);
    appendBody(text, mails, size);
    return text;
}

double filterRate(const QString& text, const Plan& plan) {
    const double seconds = medianSeconds(plan, [&](int) {
        const QString out = display::filterHeaders(text, display::Normal);
        sink = sink + static_cast<std::size_t>(out.size());
    });
    return static_cast<double>(text.size()) / 1e6 / seconds;
}

double copyRate(const QString& text, const Plan& plan) {
    // A QChar is two bytes: 10,000,000 characters copy 20 MB but count as 10 in the rate, as in
    // filterRate.
    const auto bytes = static_cast<std::size_t>(text.size()) * sizeof(QChar);
    std::vector<char> target(bytes);
    const double seconds = medianSeconds(plan, [&](int) {
        std::memcpy(target.data(), text.constData(), bytes);
        sink = sink + static_cast<std::size_t>(target[bytes / 2]);
    });
    return static_cast<double>(text.size()) / 1e6 / seconds;
}

}  // namespace benchkit
