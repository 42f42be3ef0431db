#pragma once

// Decoding of a store's texts as the engine decodes them, beside memcpy of their UTF-8.
#include <string>
#include <vector>

namespace benchkit {

struct TextDecodeRate {
    std::string form;     // "plain" (UTF-16LE), "compressed" or "CP932" (Jet3)
    std::string decoder;  // the way of decoding, or "memcpy"
    double utf8MbPerSecond = 0;
};

// The first `texts` received texts of SQLite's copy of a store, each made into the bytes Jet4
// holds in both forms (as the Jet writer makes them) and decoded by every way the processor
// has, the median of runs passes over all; memcpy copies their UTF-8. And in code page 932, as
// Jet3 holds them.
std::vector<TextDecodeRate> textDecodeRates(const std::string& sqlite, int texts, int runs);

}  // namespace benchkit
