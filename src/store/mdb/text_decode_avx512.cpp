// Plain Jet4 text (UTF-16LE) 64 bytes (32 units) at a time with AVX-512 (BW, VBMI2) and BMI2.
// This file alone is built for those; it is called only where the processor and the system have
// them (text_decode.cpp asks), and holds nothing but the block decoder, with no inline function
// of a library that the linker could take in place of the other files' copy.
#include "store/mdb/text_decode_blocks.h"

#if defined(__AVX512BW__) && defined(__AVX512VBMI2__) && defined(__BMI2__)
#include <immintrin.h>

namespace store::mdb {

extern const bool kHaveAvx512Blocks = true;

namespace {

// Each unit's UTF-8 (its first two bytes in front, the third in back) laid out as one 32-bit
// word per unit, units 0-15 of the block (first) or 16-31 (second), in order.
alignas(64) constexpr unsigned short kWordsFirst[32] = {0,  32, 1,  33, 2,  34, 3,  35, 4,  36, 5,
                                                        37, 6,  38, 7,  39, 8,  40, 9,  41, 10, 42,
                                                        11, 43, 12, 44, 13, 45, 14, 46, 15, 47};
alignas(64) constexpr unsigned short kWordsSecond[32] = {16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21,
                                                         53, 22, 54, 23, 55, 24, 56, 25, 57, 26, 58,
                                                         27, 59, 28, 60, 29, 61, 30, 62, 31, 63};

// The bytes kept of sixteen units' words: the first of each unit kept, the second where it
// takes two bytes or more, the third where it takes three; the fourth never.
[[gnu::always_inline]] inline std::uint64_t keptBytes(unsigned kept, unsigned two, unsigned three) {
    return _pdep_u64(kept, 0x1111111111111111ull) | _pdep_u64(two, 0x2222222222222222ull) |
           _pdep_u64(three, 0x4444444444444444ull);
}

}  // namespace

// From run.i while 32 units are left, up to the first surrogate (for the caller to decode).
// Writes at most 64 bytes past the text's UTF-8 so far (kBlockSlack).
void plainBlocksAvx512(PlainRun& run) {
    const unsigned char* const bytes = run.bytes;
    const std::size_t count = run.count;  // held: the stores through out could alias run
    std::size_t i = run.i;
    char* out = run.out;
    const __m512i six = _mm512_set1_epi16(0x3F);
    const __m512i cont = _mm512_set1_epi16(static_cast<short>(0x80));
    const __m512i firstWords = _mm512_load_si512(kWordsFirst);
    const __m512i secondWords = _mm512_load_si512(kWordsSecond);
    while (i + 32 <= count) {
        const __m512i v = _mm512_loadu_si512(bytes + 2 * i);
        const __mmask32 wide =
            _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xFF80)));
        if (wide == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm512_maskz_cvtepi16_epi8(0xFFFFFFFFu, v));
            out += 32;
            i += 32;
            continue;
        }
        const __mmask32 surrogate = _mm512_cmpeq_epi16_mask(
            _mm512_and_si512(v, _mm512_set1_epi16(static_cast<short>(0xF800))),
            _mm512_set1_epi16(static_cast<short>(0xD800)));
        const unsigned n = surrogate != 0 ? static_cast<unsigned>(__builtin_ctz(surrogate)) : 32u;
        if (n == 0)
            break;
        const unsigned kept = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        const __mmask32 three =
            _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xF800)));
        const __m512i last = _mm512_or_si512(_mm512_and_si512(v, six), cont);
        const __m512i middle =
            _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(v, 6), six), cont);
        const __m512i lead3 = _mm512_or_si512(_mm512_srli_epi16(v, 12), _mm512_set1_epi16(0xE0));
        const __m512i lead2 = _mm512_or_si512(_mm512_srli_epi16(v, 6), _mm512_set1_epi16(0xC0));
        const __m512i first2 = _mm512_or_si512(lead3, _mm512_slli_epi16(middle, 8));
        const __m512i two = _mm512_or_si512(lead2, _mm512_slli_epi16(last, 8));
        const __m512i front =
            _mm512_mask_blend_epi16(~wide, _mm512_mask_blend_epi16(three, two, first2), v);
        const __m512i low = _mm512_permutex2var_epi16(front, firstWords, last);
        const __m512i high = _mm512_permutex2var_epi16(front, secondWords, last);
        const std::uint64_t lowKept =
            keptBytes(kept & 0xFFFF, wide & kept & 0xFFFF, three & kept & 0xFFFF);
        const std::uint64_t highKept =
            keptBytes(kept >> 16, (wide & kept) >> 16, (three & kept) >> 16);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(lowKept, low));
        out += __builtin_popcountll(lowKept);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(highKept, high));
        out += __builtin_popcountll(highKept);
        i += n;
        if (n != 32)
            break;
    }
    run.i = i;
    run.out = out;
}

}  // namespace store::mdb

#else

namespace store::mdb {

extern const bool kHaveAvx512Blocks = false;
void plainBlocksAvx512(PlainRun&) {}

}  // namespace store::mdb

#endif
