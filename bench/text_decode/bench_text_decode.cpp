// Throughput of the Jet4 text decoder on a store's texts, beside memcpy of their UTF-8:
//   bench_text_decode STORE.sqlite [TEXTS] [RUNS]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "text_decode_figures.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_text_decode STORE.sqlite [TEXTS] [RUNS]\n");
        return 2;
    }
    try {
        const int texts = argc > 2 ? std::atoi(argv[2]) : 2000;
        const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
        for (const auto& r : benchkit::textDecodeRates(argv[1], texts, runs))
            std::printf("%s\t%s\t%.0f MB/s of UTF-8\n", r.form.c_str(), r.decoder.c_str(),
                        r.utf8MbPerSecond);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_text_decode: %s\n", e.what());
        return 1;
    }
    return 0;
}
