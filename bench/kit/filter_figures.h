#pragma once

// Throughput of the header filter on two long texts built from the benchmark store's mails, and
// of a plain copy of the same bytes as its peer. A megabyte is 1,000,000 characters.
#include <QString>

#include "timing.h"

namespace benchkit {

// About `size` characters: the header lines of the store's mails, repeated until the header
// section has `headerLines` lines, then an empty line and body lines.
QString headerHeavyText(int headerLines, qsizetype size);

// About `size` characters: one mail's short header and a long body.
QString bodyHeavyText(qsizetype size);

// filterHeaders at the Normal level, in MB/s (median run).
double filterRate(const QString& text, const Plan& plan);

// memcpy of the text's bytes, in MB/s of characters (median run).
double copyRate(const QString& text, const Plan& plan);

}  // namespace benchkit
