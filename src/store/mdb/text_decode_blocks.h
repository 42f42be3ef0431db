#pragma once

// Jet4's compressed form decoded a block at a time: what text_decode.cpp (SSE2, SSSE3) and
// text_decode_avx2.cpp (AVX2, a file of its own built for that processor) share. Everything here
// has internal linkage and uses no inline function of a library, so that no code built for AVX2
// can stand in for code of the other file.
#include <cstddef>
#include <cstdint>

namespace store::mdb {

// Where a decoding of the compressed form stands: the next byte, whether it is in a run of
// one-byte characters, and where the next UTF-8 byte goes.
struct CompressedRun {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t i;
    bool compressed;
    char* out;
};

// Where a decoding of plain UTF-16LE stands: the next unit of count, and where the next UTF-8
// byte goes.
struct PlainRun {
    const unsigned char* bytes;
    std::size_t count;
    std::size_t i;
    char* out;
};

// Written past the end of its text at most by a block decoder.
inline constexpr std::size_t kBlockSlack = 64;

// The AVX2 block decoders (text_decode_avx2.cpp), to be called only where the processor has
// AVX2; kHaveAvx2Blocks is false where they were built without it.
extern const bool kHaveAvx2Blocks;
void compressedBlocksAvx2(CompressedRun& run);
void plainBlocksAvx2(PlainRun& run);

// The AVX-512 plain decoder (text_decode_avx512.cpp): as plainBlocksAvx2, 64 bytes at a time
// while 64 are left; only where the processor has AVX-512 BW and VBMI2 and BMI2.
extern const bool kHaveAvx512Blocks;
void plainBlocksAvx512(PlainRun& run);

namespace {

// 32 bytes of ones then 32 of zeros: from kKeep + 32 - n, the first n bytes kept.
alignas(64) constexpr unsigned char kKeep[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Where each byte of four 32-bit words goes when each word keeps only its length, by which of the
// four are one byte long (bits 0-3) and which at most two (bits 4-7); length: of all four.
struct Compaction {
    alignas(16) std::uint8_t shuffle[16];
    std::uint8_t length;
};
struct Compactions {
    Compaction of[256];
};
constexpr Compactions makeCompactions() {
    Compactions t{};
    for (int key = 0; key < 256; ++key) {
        Compaction& c = t.of[key];
        int n = 0;
        for (int lane = 0; lane < 4; ++lane) {
            const int length = (key >> lane & 1) ? 1 : (key >> (4 + lane) & 1) ? 2 : 3;
            for (int k = 0; k < length; ++k)
                c.shuffle[n++] = static_cast<std::uint8_t>(4 * lane + k);
        }
        c.length = static_cast<std::uint8_t>(n);
        for (; n < 16; ++n)
            c.shuffle[n] = 0x80;  // zero
    }
    return t;
}
constexpr Compactions kCompactions = makeCompactions();

// The compressed form from run.i, a block of Block::kBytes bytes at a time, while a whole block is
// left: a run of ASCII bytes is copied, a run of units none of which is a surrogate is turned into
// UTF-8 by Block::units, both up to the switch (a 00 byte; in a run of units, a unit whose low
// byte is 0) that ends them anywhere in the block. Stops at a one-byte character of U+0080..U+00FF
// or at a surrogate (for the caller to decode by the unit) and within a block of the end. No
// surrogate may be pending when it is called. Room for kBlockSlack bytes past the text's longest
// UTF-8 is the caller's.
template <typename Block>
[[gnu::always_inline]] inline void compressedBlocks(CompressedRun& run) {
    constexpr unsigned kBytes = Block::kBytes;
    const unsigned char* const bytes = run.bytes;
    std::size_t i = run.i;
    char* out = run.out;
    bool compressed = run.compressed;
    const std::size_t size = run.size;  // held: the stores through out could alias run
    while (i + kBytes <= size) {
        const typename Block::Vector v = Block::load(bytes + i);
        if (compressed) {
            const std::uint32_t zeros = Block::zeroBytes(v);
            const std::uint32_t stop = zeros | Block::highBytes(v);
            const unsigned n = stop != 0 ? static_cast<unsigned>(__builtin_ctz(stop)) : kBytes;
            Block::store(out, v);
            out += n;
            i += n;
            if (n == kBytes)
                continue;
            if ((zeros >> n & 1) == 0)
                break;  // a byte of U+0080..U+00FF
            compressed = false;
            ++i;
        } else {
            // Two mask bits a unit.
            const std::uint32_t zeros = Block::zeroLowBytes(v);
            const std::uint32_t stop = zeros | Block::surrogates(v);
            const unsigned n = stop != 0 ? static_cast<unsigned>(__builtin_ctz(stop)) : kBytes;
            // The units past n made zeros, one byte each at the end: taken back.
            out = Block::units(out, Block::keep(v, n)) - (kBytes - n) / 2;
            i += n;
            if (n == kBytes)
                continue;
            if ((zeros >> n & 1) == 0)
                break;  // a surrogate
            compressed = true;
            ++i;
        }
    }
    run.i = i;
    run.out = out;
    run.compressed = compressed;
}

// Plain UTF-16LE from run.i, a block of Block::kBytes / 2 units at a time while a whole block is
// left: a block of ASCII packed, any other turned into UTF-8 up to the first surrogate, where it
// stops (for the caller to decode by the unit). No surrogate may be pending when it is called.
// Room for kBlockSlack bytes past the text's longest UTF-8 is the caller's.
template <typename Block>
[[gnu::always_inline]] inline void plainBlocks(PlainRun& run) {
    constexpr unsigned kBytes = Block::kBytes;
    const unsigned char* const bytes = run.bytes;
    std::size_t i = run.i;
    char* out = run.out;
    const std::size_t count = run.count;  // held: the stores through out could alias run
    while (i + kBytes / 2 <= count) {
        const typename Block::Vector v = Block::load(bytes + 2 * i);
        if (Block::ascii(v)) {
            Block::pack(out, v);
            out += kBytes / 2;
            i += kBytes / 2;
            continue;
        }
        const std::uint32_t stop = Block::surrogates(v);  // two mask bits a unit
        const unsigned n = stop != 0 ? static_cast<unsigned>(__builtin_ctz(stop)) : kBytes;
        out = Block::units(out, Block::keep(v, n)) - (kBytes - n) / 2;
        i += n / 2;
        if (n != kBytes)
            break;
    }
    run.i = i;
    run.out = out;
}

}  // namespace

}  // namespace store::mdb
