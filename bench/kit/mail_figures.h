#pragma once

// The mail layer's figures: decoding throughput over a mix of mails as mailers write them, with
// memcpy of the same bytes as its peer; and the time of one message move in the window with
// Decode MIME on, beside the same move with it off.
#include <string>
#include <vector>

#include "timing.h"

namespace benchkit {

// Stored texts (UTF-8, CR LF) of the kinds a store holds: ISO-2022-JP with encoded words,
// Shift_JIS quoted-printable, UTF-8 base64, multipart/alternative with HTML, multipart/mixed
// with a PDF of about 100 kB, a forwarded message/rfc822, and an already decoded text.
std::vector<std::string> mailMix();

// decodeMail over every text of the mix, in MB/s of stored text (median run).
double decodeRate(const std::vector<std::string>& mix, const Plan& plan);

// memcpy of the mix's bytes, in MB/s (median run).
double mixCopyRate(const std::vector<std::string>& mix, const Plan& plan);

// Writes a Wine prefix at prefixDir whose store's inbox holds the mix repeated to `messages`.
void writeMixPrefix(const std::string& prefixDir, int messages);

// The window on that prefix: the median time of one move to the next message (text loaded,
// decoded or not, filtered and shown), with decoding on and with it off. The runs of the two
// alternate in one window, so that a change in the machine's load falls on both alike. Needs a
// QApplication.
struct DecodedMoves {
    double on = 0;
    double off = 0;
};
DecodedMoves decodedMoveSeconds(const std::string& prefixDir, const Plan& plan);

}  // namespace benchkit
