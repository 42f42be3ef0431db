// Jet4 text, plain and in the compressed form, 32 bytes (16 units) at a time with AVX2. This file
// alone is built for AVX2 and is called only where the processor has it (text_decode.cpp asks); it
// holds nothing but the block decoder, with no inline function of a library that the linker could
// take in place of the other files' copy.
#include "store/mdb/text_decode_blocks.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace store::mdb {

extern const bool kHaveAvx2Blocks = true;

namespace {

struct Block32 {
    static constexpr unsigned kBytes = 32;
    using Vector = __m256i;
    [[gnu::always_inline]] static Vector load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    [[gnu::always_inline]] static void store(char* p, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    [[gnu::always_inline]] static std::uint32_t zeroBytes(Vector v) {
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
    }
    [[gnu::always_inline]] static std::uint32_t highBytes(Vector v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }
    [[gnu::always_inline]] static std::uint32_t zeroLowBytes(Vector v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(
            _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)), _mm256_setzero_si256())));
    }
    [[gnu::always_inline]] static std::uint32_t surrogates(Vector v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))),
                               _mm256_set1_epi16(static_cast<short>(0xD800)))));
    }
    [[gnu::always_inline]] static bool ascii(Vector v) {
        return _mm256_testz_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))) != 0;
    }
    // The 16 units of an ASCII block as bytes.
    [[gnu::always_inline]] static void pack(char* p, Vector v) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }
    [[gnu::always_inline]] static Vector keep(Vector v, unsigned n) {
        return _mm256_and_si256(
            v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep + 32 - n)));
    }
    // The UTF-8 of 16 units, none a surrogate: each unit's bytes in a 32-bit word (lead and
    // second byte in front, the third in back), then each four words packed to their lengths by
    // a byte shuffle.
    [[gnu::always_inline]] static char* units(char* p, Vector v) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i six = _mm256_set1_epi16(0x3F);
        const __m256i cont = _mm256_set1_epi16(static_cast<short>(0x80));
        const __m256i last = _mm256_or_si256(_mm256_and_si256(v, six), cont);
        const __m256i middle =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 6), six), cont);
        const __m256i lead3 = _mm256_or_si256(_mm256_srli_epi16(v, 12), _mm256_set1_epi16(0xE0));
        const __m256i lead2 = _mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_set1_epi16(0xC0));
        const __m256i one = _mm256_cmpeq_epi16(
            _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
        const __m256i upTo2 = _mm256_cmpeq_epi16(
            _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))), zero);
        const __m256i first2 = _mm256_or_si256(lead3, _mm256_slli_epi16(middle, 8));
        const __m256i two = _mm256_or_si256(lead2, _mm256_slli_epi16(last, 8));
        const __m256i front = _mm256_blendv_epi8(_mm256_blendv_epi8(first2, two, upTo2), v, one);
        const __m256i back = _mm256_andnot_si256(upTo2, last);
        // The key of each four units (their one bits, then their upTo2 bits) a byte of the mask:
        // per 128-bit lane, one bits of units 0-3, upTo2 of 0-3, one of 4-7, upTo2 of 4-7.
        const __m256i order =
            _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15, 0, 1, 2, 3, 8, 9,
                             10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
        const auto keys = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_shuffle_epi8(_mm256_packs_epi16(one, upTo2), order)));
        const Compaction& c0 = kCompactions.of[keys & 0xFF];
        const Compaction& c1 = kCompactions.of[keys >> 8 & 0xFF];
        const Compaction& c2 = kCompactions.of[keys >> 16 & 0xFF];
        const Compaction& c3 = kCompactions.of[keys >> 24];
        const auto shuffle = [](const Compaction& a, const Compaction& b) {
            return _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(a.shuffle))),
                _mm_load_si128(reinterpret_cast<const __m128i*>(b.shuffle)), 1);
        };
        // Units 0-3 and 8-11, then 4-7 and 12-15.
        const __m256i low =
            _mm256_shuffle_epi8(_mm256_unpacklo_epi16(front, back), shuffle(c0, c2));
        const __m256i high =
            _mm256_shuffle_epi8(_mm256_unpackhi_epi16(front, back), shuffle(c1, c3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(low));
        p += c0.length;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(high));
        p += c1.length;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(low, 1));
        p += c2.length;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(high, 1));
        return p + c3.length;
    }
};

}  // namespace

void compressedBlocksAvx2(CompressedRun& run) {
    compressedBlocks<Block32>(run);
}

void plainBlocksAvx2(PlainRun& run) {
    plainBlocks<Block32>(run);
}

}  // namespace store::mdb

#else

namespace store::mdb {

extern const bool kHaveAvx2Blocks = false;
void compressedBlocksAvx2(CompressedRun&) {}
void plainBlocksAvx2(PlainRun&) {}

}  // namespace store::mdb

#endif
