// Fuzzes the text decoders, each against the one it is checked by. The first byte chooses: even,
// the rest is a Jet4 text (plain UTF-16LE, or the compressed form when it starts FF FE) decoded
// by every way the processor has, each to give what one unit at a time gives; odd, the rest is
// Jet3 text in code page 932, decoded through the code page's table as iconv decodes it. A
// difference aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "store/mdb/text_decode.h"

namespace {

[[noreturn]] void fail(const char* what, std::size_t size) {
    std::fprintf(stderr, "text decoders part: %s (%zu bytes)\n", what, size);
    std::abort();
}

store::mdb::CodePageDecoder& cp932() {
    static store::mdb::CodePageDecoder* decoder = [] {
        auto* d = new store::mdb::CodePageDecoder("CP932");
        // Past the bytes a decoder reads through iconv before its table serves.
        const std::vector<unsigned char> first(store::mdb::CodePageDecoder::kThroughIconvFirst,
                                               'a');
        d->decode(first.data(), first.size());
        return d;
    }();
    return *decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const unsigned char* bytes = data + 1;
    const std::size_t n = size - 1;
    if (data[0] % 2 == 0) {
        using store::mdb::Jet4Decoder;
        const std::string expected =
            store::mdb::jet4TextToUtf8With(Jet4Decoder::OneByOne, bytes, n);
        for (const auto d : {Jet4Decoder::Sse2, Jet4Decoder::Ssse3, Jet4Decoder::Avx2,
                             Jet4Decoder::Avx512, Jet4Decoder::Best}) {
            if (store::mdb::jet4DecoderAvailable(d) &&
                store::mdb::jet4TextToUtf8With(d, bytes, n) != expected)
                fail("a Jet4 decoder differs from one unit at a time", n);
        }
        // In pieces as a long value's rows come, their length from the first byte.
        store::mdb::Jet4Pieces pieces(n);
        const std::size_t every = 1 + data[0] / 2 % 97;
        for (std::size_t at = 0; at < n; at += every)
            pieces.add(bytes + at, std::min(every, n - at));
        if (pieces.finish() != expected)
            fail("a Jet4 text in pieces differs from the whole", n);
    } else {
        store::mdb::CodePageDecoder& d = cp932();
        if (d.decode(bytes, n) != d.decodeWithIconv(bytes, n))
            fail("the code page's table differs from iconv", n);
    }
    return 0;
}
