#include "store/mdb/text_decode.h"

#include "store/mdb/text_decode_blocks.h"
#include "store/unicode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace store::mdb {

constexpr char32_t kReplacement = kReplacementCharacter;

namespace {

// UTF-16 code units to UTF-8 in one pass, a high surrogate held until the unit after it shows
// whether it pairs; a lone surrogate becomes U+FFFD.
class Utf16Writer {
  public:
    explicit Utf16Writer(char* out, char16_t high = 0) : p_(out), high_(high) {}

    void unit(char16_t u) {
        // The common case first: a character of three bytes (kana, kanji) with nothing pending.
        if (!high_ && u >= 0x800 && (u < 0xD800 || u > 0xDFFF)) {
            p_[0] = static_cast<char>(0xE0 | (u >> 12));
            p_[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            p_[2] = static_cast<char>(0x80 | (u & 0x3F));
            p_ += 3;
            return;
        }
        if (high_) {
            const char16_t h = high_;
            high_ = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                p_ = putUtf8(p_, 0x10000 + ((static_cast<char32_t>(h) - 0xD800) << 10) +
                                     (static_cast<char32_t>(u) - 0xDC00));
                return;
            }
            p_ = putUtf8(p_, kReplacement);
        }
        if (u < 0x80) {
            *p_++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *p_++ = static_cast<char>(0xC0 | (u >> 6));
            *p_++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *p_++ = static_cast<char>(0xE0 | (u >> 12));
            *p_++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *p_++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (u <= 0xDBFF) {
            high_ = u;
        } else {
            p_ = putUtf8(p_, kReplacement);
        }
    }
    // ASCII bytes copied as they are (no surrogate can be pending before them).
    void ascii(const unsigned char* from, std::size_t n) {
        std::memcpy(p_, from, n);
        p_ += n;
    }
    bool pending() const { return high_ != 0; }
    char16_t high() const { return high_; }
    // Where the next byte goes, for a block decoder that writes on from there (nothing pending).
    char* at() const { return p_; }
    void moveTo(char* p) { p_ = p; }
    char* finish(bool dangling) {
        if (high_)
            p_ = putUtf8(p_, kReplacement);
        high_ = 0;
        if (dangling)
            p_ = putUtf8(p_, kReplacement);
        return p_;
    }

  private:
    char* p_;
    char16_t high_;
};

#if defined(__SSE2__)
// The UTF-8 of eight units, none a surrogate, laid out by lay: each unit turned into its bytes
// (lead and second byte in front, the third in back), in 16-bit lanes the three bytes of a
// three-byte character and the two of a two-byte one, chosen per lane.
template <typename Lay>
[[gnu::always_inline]] inline char* utf8OfEight(char* p, __m128i v, Lay lay) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i above = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
    const __m128i six = _mm_set1_epi16(0x3F);
    const __m128i cont = _mm_set1_epi16(static_cast<short>(0x80));
    const __m128i last = _mm_or_si128(_mm_and_si128(v, six), cont);
    const __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), six), cont);
    const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
    const __m128i lead2 = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
    const __m128i one = _mm_cmpeq_epi16(above, zero);
    const __m128i upTo2 =
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))), zero);
    const __m128i first2 = _mm_or_si128(lead3, _mm_slli_epi16(middle, 8));  // lead, middle
    const __m128i two = _mm_or_si128(lead2, _mm_slli_epi16(last, 8));
    const __m128i front = _mm_or_si128(
        _mm_and_si128(one, v),
        _mm_andnot_si128(one,
                         _mm_or_si128(_mm_and_si128(upTo2, two), _mm_andnot_si128(upTo2, first2))));
    const __m128i back = _mm_andnot_si128(upTo2, last);  // the third byte, or none
    return lay(p, front, back, one, upTo2);
}

// Whether any of eight units is a surrogate: two mask bits a unit.
inline int surrogatesOf(__m128i v) {
    return _mm_movemask_epi8(
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                        _mm_set1_epi16(static_cast<short>(0xD800))));
}

// The UTF-8 of eight units laid one after the other: one 32-bit word per unit, each stored
// whole, the pointer moved by its length.
struct LayWords {
    char* operator()(char* p, __m128i front, __m128i back, __m128i one, __m128i upTo2) const {
        alignas(16) std::uint32_t words[8];
        alignas(16) std::uint16_t lengths[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_unpacklo_epi16(front, back));
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), _mm_unpackhi_epi16(front, back));
        // 3, less one for each of the two tests that holds.
        _mm_store_si128(reinterpret_cast<__m128i*>(lengths),
                        _mm_add_epi16(_mm_set1_epi16(3), _mm_add_epi16(one, upTo2)));
        for (int k = 0; k < 8; ++k) {
            std::memcpy(p, &words[k], 4);
            p += lengths[k];
        }
        return p;
    }
};

// The same with SSSE3's byte shuffle: four words at a time packed to their lengths.
struct LayShuffled {
    [[gnu::target("ssse3")]] char* operator()(char* p, __m128i front, __m128i back, __m128i one,
                                              __m128i upTo2) const {
        // The key of each four units (their one bits, then their upTo2 bits) a byte of the mask.
        const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
        const auto keys = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_shuffle_epi8(_mm_packs_epi16(one, upTo2), order)));
        const Compaction& low = kCompactions.of[keys & 0xFF];
        const Compaction& high = kCompactions.of[keys >> 8];
        const __m128i first =
            _mm_shuffle_epi8(_mm_unpacklo_epi16(front, back),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(low.shuffle)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
        p += low.length;
        const __m128i second =
            _mm_shuffle_epi8(_mm_unpackhi_epi16(front, back),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(high.shuffle)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), second);
        return p + high.length;
    }
};

// Blocks of 16 bytes (eight units) of the compressed form, the units laid out by Lay.
template <typename Lay>
struct Block16 {
    static constexpr unsigned kBytes = 16;
    using Vector = __m128i;
    [[gnu::always_inline]] static Vector load(const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    [[gnu::always_inline]] static void store(char* p, Vector v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
    [[gnu::always_inline]] static std::uint32_t zeroBytes(Vector v) {
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    }
    [[gnu::always_inline]] static std::uint32_t highBytes(Vector v) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
    }
    [[gnu::always_inline]] static std::uint32_t zeroLowBytes(Vector v) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_setzero_si128())));
    }
    [[gnu::always_inline]] static std::uint32_t surrogates(Vector v) {
        return static_cast<std::uint32_t>(surrogatesOf(v));
    }
    [[gnu::always_inline]] static bool ascii(Vector v) {
        const __m128i above = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) == 0xFFFF;
    }
    [[gnu::always_inline]] static void pack(char* p, Vector v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
    }
    [[gnu::always_inline]] static Vector keep(Vector v, unsigned n) {
        return _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 32 - n)));
    }
    [[gnu::always_inline]] static char* units(char* p, Vector v) {
        return utf8OfEight(p, v, Lay{});
    }
    // Inlined into the caller, so that the SSSE3 caller's lay is inlined too.
    [[gnu::always_inline]] static void compressed(CompressedRun& r) {
        compressedBlocks<Block16>(r);
    }
    [[gnu::always_inline]] static void plain(PlainRun& r) { plainBlocks<Block16>(r); }
};

// The processor's features that the decoders use, asked once at the first text:
// __builtin_cpu_supports would link in libgcc's survey of every feature, run at each start of
// every program (dozens of cpuid, each a trap to the hypervisor on a virtual machine).
struct Features {
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512 = false;  // AVX-512 BW and VBMI2, and BMI2
};
const Features& features() {
    static const Features f = [] {
        Features found;
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
            return found;
        found.ssse3 = (ecx & bit_SSSE3) != 0;
        // AVX2 needs the system to keep the 256-bit registers (OSXSAVE, and XCR0's SSE and AVX
        // state) as well as the instructions.
        if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0 || __get_cpuid_max(0, nullptr) < 7)
            return found;
        unsigned xcr0 = 0, xcr0High = 0;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        found.avx2 = kHaveAvx2Blocks && (xcr0 & 6) == 6 && (ebx & bit_AVX2) != 0;
        // AVX-512 also needs XCR0's opmask and 512-bit state.
        found.avx512 = found.avx2 && kHaveAvx512Blocks && (xcr0 & 0xE6) == 0xE6 &&
                       (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0 &&
                       (ebx & bit_BMI2) != 0 && (ecx & bit_AVX512VBMI2) != 0;
        return found;
    }();
    return f;
}

struct Avx2Blocks {
    static constexpr unsigned kBytes = 32;
    static void compressed(CompressedRun& r) { compressedBlocksAvx2(r); }
    static void plain(PlainRun& r) { plainBlocksAvx2(r); }
};

// Plain text 64 bytes at a time, then what is left 32 bytes at a time; the compressed form as
// with AVX2.
struct Avx512Blocks {
    static constexpr unsigned kBytes = 32;
    static void compressed(CompressedRun& r) { compressedBlocksAvx2(r); }
    static void plain(PlainRun& r) {
        plainBlocksAvx512(r);
        plainBlocksAvx2(r);
    }
};
#endif

// No blocks: a byte or a unit at a time.
struct NoBlocks {
    static constexpr unsigned kBytes = 0;
    static void compressed(CompressedRun&) {}
    static void plain(PlainRun&) {}
};

// Decoders write into room for the longest text their input can give: a buffer of the thread's,
// grown to the longest text met (up to kRoomMost), from which the text is copied into a string of
// its own length (up to 15 bytes in the string itself), as a decoded table keeps them by the
// hundred thousand; a longer one is written into the string it is returned in.
constexpr std::size_t kRoomMost = 1u << 20;
struct Room {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};
thread_local Room tRoom;

char* room(std::string& out, std::size_t longest) {
    if (longest <= kRoomMost) {
        Room& r = tRoom;
        if (r.size < longest) {
            r.size = std::max<std::size_t>(longest, 8192);
            r.bytes.reset(new char[r.size]);
        }
        return r.bytes.get();
    }
    out.resize(longest);
    return out.data();
}

std::string fitted(std::string& out, const char* start, const char* end) {
    const auto n = static_cast<std::size_t>(end - start);
    if (start != out.data())
        return std::string(start, n);
    out.resize(n);
    return std::move(out);
}

// The length of the run of bytes 0x01..0x7F at from, eight at a time where it can.
std::size_t asciiRun(const unsigned char* bytes, std::size_t from, std::size_t to) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::size_t i = from;
    while (i + 8 <= to) {
        std::uint64_t v;
        std::memcpy(&v, bytes + i, 8);
        // A high bit set, or a zero byte (the classic test: v - 1 borrows into its high bit).
        if ((v & kHighs) != 0 || ((v - kOnes) & ~v & kHighs) != 0)
            break;
        i += 8;
    }
    while (i < to && bytes[i] != 0 && bytes[i] < 0x80)
        ++i;
    return i - from;
}

// Plain UTF-16LE units, a block at a time by Blocks where a block is left and nothing is
// pending, otherwise a unit at a time; a pair pending at the end stays pending in w.
template <typename Blocks>
[[gnu::always_inline]] inline void plainUnits(const unsigned char* bytes, std::size_t count,
                                              Utf16Writer& w) {
    std::size_t i = 0;
    while (i < count) {
        if (Blocks::kBytes != 0 && i + Blocks::kBytes / 2 <= count && !w.pending()) {
            PlainRun run{bytes, count, i, w.at()};
            Blocks::plain(run);
            i = run.i;
            w.moveTo(run.out);
            if (i >= count)
                break;
        }
        // A unit, and those after it while a pair is pending.
        do {
            w.unit(static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
            ++i;
        } while (i < count && w.pending());
    }
}

// Both forms, a block at a time by Blocks where a block is left and nothing is pending,
// otherwise a byte or a unit at a time; all give the same text. Inlined into each caller, so
// that the SSSE3 caller's blocks are inlined too.
template <typename Blocks>
[[gnu::always_inline]] inline std::string decodeJet4(const unsigned char* bytes, std::size_t size) {
    std::string out;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // The compressed form: runs of one-byte characters (U+0001..U+00FF) and of UTF-16
        // units, each 0 byte switching between them. At most two bytes out per byte in (three
        // for a dangling byte), and room for the block writes past the end.
        char* const start = room(out, size * 2 + kBlockSlack);
        Utf16Writer w(start);
        bool compressed = true;
        bool dangling = false;
        std::size_t i = 2;
        while (i < size) {
            if (Blocks::kBytes != 0 && i + Blocks::kBytes <= size && !w.pending()) {
                CompressedRun run{bytes, size, i, compressed, w.at()};
                Blocks::compressed(run);
                i = run.i;
                compressed = run.compressed;
                w.moveTo(run.out);
                if (i >= size)
                    break;
            }
            if (bytes[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                const std::size_t n = w.pending() ? 0 : asciiRun(bytes, i, size);
                if (n > 0) {
                    w.ascii(bytes + i, n);
                    i += n;
                } else {
                    w.unit(bytes[i++]);
                }
            } else if (i + 1 < size) {
                w.unit(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
                i += 2;
            } else {
                dangling = true;
                break;
            }
        }
        return fitted(out, start, w.finish(dangling));
    }
    // Plain UTF-16LE: at most three bytes per unit (a pair of two takes four), three for a
    // dangling byte, and room for the block writes past the end.
    const std::size_t count = size / 2;
    char* const start = room(out, count * 3 + kBlockSlack);
    Utf16Writer w(start);
    plainUnits<Blocks>(bytes, count, w);
    return fitted(out, start, w.finish(size % 2 != 0));
}

#if defined(__SSE2__)
[[gnu::target("ssse3")]] std::string decodeJet4Ssse3(const unsigned char* bytes, std::size_t size) {
    return decodeJet4<Block16<LayShuffled>>(bytes, size);
}
std::string decodeJet4Avx2(const unsigned char* bytes, std::size_t size) {
    return decodeJet4<Avx2Blocks>(bytes, size);
}
std::string decodeJet4Avx512(const unsigned char* bytes, std::size_t size) {
    return decodeJet4<Avx512Blocks>(bytes, size);
}
[[gnu::target("ssse3")]] void plainUnitsSsse3(const unsigned char* bytes, std::size_t count,
                                              Utf16Writer& w) {
    plainUnits<Block16<LayShuffled>>(bytes, count, w);
}
void plainUnitsAvx2(const unsigned char* bytes, std::size_t count, Utf16Writer& w) {
    plainUnits<Avx2Blocks>(bytes, count, w);
}
void plainUnitsAvx512(const unsigned char* bytes, std::size_t count, Utf16Writer& w) {
    plainUnits<Avx512Blocks>(bytes, count, w);
}
#endif

// The best way of decoding the processor has: the one place that chooses.
Jet4Decoder bestDecoder() {
#if defined(__SSE2__)
    static const Jet4Decoder best = [] {
        const Features& f = features();
        if (f.avx512 && f.ssse3)
            return Jet4Decoder::Avx512;
        if (f.avx2 && f.ssse3)
            return Jet4Decoder::Avx2;
        return f.ssse3 ? Jet4Decoder::Ssse3 : Jet4Decoder::Sse2;
    }();
    return best;
#else
    return Jet4Decoder::OneByOne;
#endif
}

// A text by a way of decoding the processor has.
std::string decodeBy(Jet4Decoder decoder, const unsigned char* bytes, std::size_t size) {
    switch (decoder) {
#if defined(__SSE2__)
        case Jet4Decoder::Sse2:
            return decodeJet4<Block16<LayWords>>(bytes, size);
        case Jet4Decoder::Ssse3:
            return decodeJet4Ssse3(bytes, size);
        case Jet4Decoder::Avx2:
            return decodeJet4Avx2(bytes, size);
        case Jet4Decoder::Avx512:
            return decodeJet4Avx512(bytes, size);
#endif
        default:
            return decodeJet4<NoBlocks>(bytes, size);
    }
}

// Plain units by the best way the processor has, as jet4TextToUtf8 decodes them.
void plainUnitsBest(const unsigned char* bytes, std::size_t count, Utf16Writer& w) {
    switch (bestDecoder()) {
#if defined(__SSE2__)
        case Jet4Decoder::Sse2:
            return plainUnits<Block16<LayWords>>(bytes, count, w);
        case Jet4Decoder::Ssse3:
            return plainUnitsSsse3(bytes, count, w);
        case Jet4Decoder::Avx2:
            return plainUnitsAvx2(bytes, count, w);
        case Jet4Decoder::Avx512:
            return plainUnitsAvx512(bytes, count, w);
#endif
        default:
            return plainUnits<NoBlocks>(bytes, count, w);
    }
}

}  // namespace

bool jet4DecoderAvailable(Jet4Decoder decoder) {
    switch (decoder) {
        case Jet4Decoder::OneByOne:
        case Jet4Decoder::Best:
            return true;
#if defined(__SSE2__)
        case Jet4Decoder::Sse2:
            return true;
        case Jet4Decoder::Ssse3:
            return features().ssse3;
        case Jet4Decoder::Avx2:
            return features().ssse3 && features().avx2;
        case Jet4Decoder::Avx512:
            return features().ssse3 && features().avx512;
#else
        default:
            return false;
#endif
    }
    return false;
}

std::string jet4TextToUtf8(const unsigned char* bytes, std::size_t size) {
    return decodeBy(bestDecoder(), bytes, size);
}

std::string jet4TextToUtf8With(Jet4Decoder decoder, const unsigned char* bytes, std::size_t size) {
    if (decoder == Jet4Decoder::Best || !jet4DecoderAvailable(decoder))
        decoder = bestDecoder();
    return decodeBy(decoder, bytes, size);
}

Jet4Pieces::Jet4Pieces(std::size_t total) : total_(total) {}

void Jet4Pieces::add(const unsigned char* bytes, std::size_t n) {
    if (n == 0)
        return;
    if (form_ == Form::Undecided) {
        // The form shows in the first two bytes; what comes before them waits.
        const std::size_t held = gathered_.size();
        if (held + n < 2 && held + n < total_) {
            gathered_.append(reinterpret_cast<const char*>(bytes), n);
            return;
        }
        const unsigned char first = held > 0 ? static_cast<unsigned char>(gathered_[0]) : bytes[0];
        const unsigned char second = held > 1    ? static_cast<unsigned char>(gathered_[1])
                                     : held == 1 ? bytes[0]
                                                 : (n > 1 ? bytes[1] : 0);
        if (total_ >= 2 && first == 0xFF && second == 0xFE) {
            form_ = Form::Compressed;
            gathered_.reserve(total_);
        } else {
            form_ = Form::Plain;
            start_ = room(out_, total_ / 2 * 3 + 3 + kBlockSlack);
            p_ = start_;
            const std::string before = std::move(gathered_);
            gathered_.clear();
            add(reinterpret_cast<const unsigned char*>(before.data()), before.size());
        }
    }
    if (form_ == Form::Compressed) {
        gathered_.append(reinterpret_cast<const char*>(bytes), n);
        return;
    }
    Utf16Writer w(p_, high_);
    if (carrying_) {  // a unit split between two pieces
        w.unit(static_cast<char16_t>(carry_ | bytes[0] << 8));
        ++bytes;
        --n;
        carrying_ = false;
    }
    plainUnitsBest(bytes, n / 2, w);
    if (n % 2 != 0) {
        carry_ = bytes[n - 1];
        carrying_ = true;
    }
    p_ = w.at();
    high_ = w.high();
}

std::string Jet4Pieces::finish() {
    if (form_ != Form::Plain)
        return jet4TextToUtf8(reinterpret_cast<const unsigned char*>(gathered_.data()),
                              gathered_.size());
    Utf16Writer w(p_, high_);
    return fitted(out_, start_, w.finish(carrying_));
}

class CodePageTable {
  public:
    // The UTF-8 of one character (four bytes are always written, length of them count).
    struct Entry {
        char utf8[4];
        std::uint8_t length;  // 0: not a character
    };
    using Pairs = std::array<Entry, 256>;

    // The table of charset, made on first use; nullptr when iconv's results for it do not fit
    // a table (a sequence giving more than one character, a charset with shift states).
    static const CodePageTable* of(const std::string& charset) {
        static std::mutex mutex;
        static std::map<std::string, std::unique_ptr<CodePageTable>> tables;
        const std::lock_guard lock(mutex);
        auto it = tables.find(charset);
        if (it == tables.end()) {
            auto table = std::unique_ptr<CodePageTable>(new CodePageTable(charset));
            if (!table->usable_)
                table.reset();
            it = tables.emplace(charset, std::move(table)).first;
        }
        return it->second.get();
    }

    const Entry& single(unsigned char b) const { return singles_[b]; }
    bool asciiAsItIs() const { return asciiAsItIs_; }

    // The entries of lead followed by each byte; nullptr when the pairs of this lead byte do not
    // fit the table (the text then goes through iconv).
    const Pairs* pairs(unsigned char lead) const {
        if (const Pairs* p = pairs_[lead].load(std::memory_order_acquire))
            return p == &kUnfit ? nullptr : p;
        const std::lock_guard lock(mutex_);
        if (const Pairs* p = pairs_[lead].load(std::memory_order_relaxed))
            return p == &kUnfit ? nullptr : p;
        auto made = std::make_unique<Pairs>();
        bool fits = true;
        for (int trail = 0; trail < 256 && fits; ++trail) {
            const unsigned char in[2] = {lead, static_cast<unsigned char>(trail)};
            fits = convert(in, 2, (*made)[static_cast<std::size_t>(trail)]);
        }
        const Pairs* p = fits ? made.get() : &kUnfit;
        if (fits)
            kept_.push_back(std::move(made));
        pairs_[lead].store(p, std::memory_order_release);
        return fits ? p : nullptr;
    }

  private:
    explicit CodePageTable(const std::string& charset) : cd_(openIconv("UTF-8", charset.c_str())) {
        usable_ = static_cast<bool>(cd_);
        for (int b = 0; b < 256 && usable_; ++b) {
            const auto in = static_cast<unsigned char>(b);
            usable_ = convert(&in, 1, singles_[static_cast<std::size_t>(b)]);
        }
        asciiAsItIs_ = true;
        for (int b = 0; b < 0x80; ++b)
            asciiAsItIs_ = asciiAsItIs_ && singles_[static_cast<std::size_t>(b)].length == 1 &&
                           singles_[static_cast<std::size_t>(b)].utf8[0] == static_cast<char>(b);
    }

    // What iconv makes of exactly these bytes: one character from all of them (the entry), or
    // nothing (length 0); false when it makes something a table cannot hold.
    bool convert(const unsigned char* bytes, std::size_t n, Entry& e) const {
        e = Entry{{0, 0, 0, 0}, 0};
        char out[16];
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        std::size_t inLeft = n;
        char* o = out;
        std::size_t outLeft = sizeof out;
        iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
        const std::size_t rc = iconv(cd_.get(), &in, &inLeft, &o, &outLeft);
        char* end = o;
        std::size_t flushLeft = outLeft;
        // A charset with shift states writes more when reset: not one for a table.
        if (iconv(cd_.get(), nullptr, nullptr, &end, &flushLeft) == static_cast<std::size_t>(-1) ||
            end != o)
            return false;
        const auto made = static_cast<std::size_t>(o - out);
        // Refused (not a character, or the lead of a longer one): length 0. A character made of
        // fewer bytes than given does not fit.
        if (rc == static_cast<std::size_t>(-1))
            return made == 0;
        if (inLeft != 0 || made == 0 || made > 4)
            return false;
        // One character, whole.
        std::size_t i = 0;
        decodeUtf8(std::string_view(out, made), i);
        if (i != made)
            return false;
        std::memcpy(e.utf8, out, made);
        e.length = static_cast<std::uint8_t>(made);
        return true;
    }

    static constexpr Pairs kUnfit{};
    IconvHandle cd_;
    bool usable_ = false;
    bool asciiAsItIs_ = false;
    std::array<Entry, 256> singles_{};
    mutable std::mutex mutex_;
    mutable std::array<std::atomic<const Pairs*>, 256> pairs_{};
    mutable std::vector<std::unique_ptr<Pairs>> kept_;
};

CodePageDecoder::CodePageDecoder(const std::string& charset)
    : charset_(charset), cd_(openIconv("UTF-8", charset.c_str())) {
    if (!cd_)
        throw std::runtime_error("iconv has no conversion from " + charset + " to UTF-8");
    table_ = CodePageTable::of(charset);
}

std::string CodePageDecoder::decode(const unsigned char* bytes, std::size_t size) {
    // The table of a lead byte is made of 256 calls of iconv: a process that reads a text or
    // two (a command of orvane-mail) would spend more on it than on the texts. The first bytes
    // a decoder reads go through iconv whole; the table serves from there on.
    if (table_ == nullptr || throughIconv_ < kThroughIconvFirst) {
        throughIconv_ += size;
        return decodeWithIconv(bytes, size);
    }
#if defined(__SSE2__)
    return decodeByTable(bytes, size, true);
#else
    return decodeByTable(bytes, size, false);
#endif
}

std::string CodePageDecoder::decodeOneByOne(const unsigned char* bytes, std::size_t size) {
    if (table_ == nullptr)
        return decodeWithIconv(bytes, size);
    return decodeByTable(bytes, size, false);
}

std::string CodePageDecoder::decodeByTable(const unsigned char* bytes, std::size_t size,
                                           bool blocks) {
    // A byte that is a character alone is one (iconv never looks further then); otherwise it
    // leads a pair with the byte after it, or is not a character: U+FFFD, and on after it.
    std::string out;
    char* const start = room(out, size * 3 + kBlockSlack);
    char* p = start;
    // Held here: the stores through p could alias the table and this decoder's members.
    const bool ascii = table_->asciiAsItIs();
    const CodePageTable::Entry* const singles = &table_->single(0);
    const void** const leads = pairs_.data();
    // The pairs packed for the loop over pairs and short ASCII runs, filled in as their lead
    // bytes are first met.
    if (blocks && !packedPairs_) {
        packedPairs_.reset(new std::uint32_t[65536]);
        std::memset(packedPairs_.get(), 0, 65536 * sizeof(std::uint32_t));
        for (int lead = 0; lead < 256; ++lead)
            leads[lead] = nullptr;  // met again, to be packed
    }
    std::uint32_t* const packed = blocks ? packedPairs_.get() : nullptr;
    // A lead byte whose pairs do not fit the table: no pair of it is a character here, so that
    // the common case below passes it on.
    static const CodePageTable::Pairs kUnfit{};
    std::size_t i = 0;
    while (i < size) {
        if (ascii && bytes[i] < 0x80) {
            // A run of ASCII, copied a block at a time (room for a block is there).
#if defined(__SSE2__)
            for (;;) {
                if (i + 16 > size) {
                    while (i < size && bytes[i] < 0x80)
                        *p++ = static_cast<char>(bytes[i++]);
                    break;
                }
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
                const int high = _mm_movemask_epi8(v);
                const unsigned n = high != 0 ? static_cast<unsigned>(__builtin_ctz(high)) : 16u;
                p += n;
                i += n;
                if (n != 16)
                    break;
            }
#else
            while (i < size && bytes[i] < 0x80)
                *p++ = static_cast<char>(bytes[i++]);
#endif
            continue;
        }
        // The characters up to the next ASCII byte.
        do {
#if defined(__SSE2__)
            if (packed != nullptr && ascii) {
                // Pairs and the short runs of ASCII between them (a line's end) in one loop,
                // through the packed pairs, up to a byte it does not take (for the steps below).
                while (i + 16 <= size) {
                    const unsigned char b = bytes[i];
                    if (b < 0x80) {
                        const __m128i v =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
                        const int high = _mm_movemask_epi8(v);
                        const unsigned n =
                            high != 0 ? static_cast<unsigned>(__builtin_ctz(high)) : 16u;
                        p += n;
                        i += n;
                        continue;
                    }
                    const std::uint32_t w = packed[b << 8 | bytes[i + 1]];
                    if (w == 0)
                        break;
                    std::memcpy(p, &w, 4);
                    p += w >> 24;
                    i += 2;
                }
                if (i >= size || bytes[i] < 0x80)
                    break;
            }
#endif
            const unsigned char b = bytes[i];
            // The common case first: a lead byte whose pairs are at hand, and a pair that is a
            // character.
            const void* const known = leads[b];
            if (known != nullptr && i + 1 < size) {
                const CodePageTable::Entry& e =
                    (*static_cast<const CodePageTable::Pairs*>(known))[bytes[i + 1]];
                if (e.length != 0) {
                    std::memcpy(p, e.utf8, 4);
                    p += e.length;
                    i += 2;
                    continue;
                }
            }
            const CodePageTable::Entry* e = &singles[b];
            std::size_t used = 1;
            if (e->length == 0 && i + 1 < size) {
                const void*& pairs = leads[b];
                if (pairs == nullptr) {
                    const CodePageTable::Pairs* found = table_->pairs(b);
                    pairs = found != nullptr ? static_cast<const void*>(found) : &kUnfit;
                    if (found != nullptr && packed != nullptr) {
                        for (int trail = 0; trail < 256; ++trail) {
                            const CodePageTable::Entry& t = (*found)[trail];
                            std::uint32_t word = 0;
                            if (t.length >= 1 && t.length <= 3) {
                                std::memcpy(&word, t.utf8, 4);
                                word = (word & 0xFFFFFFu) | std::uint32_t{t.length} << 24;
                            }
                            packed[b << 8 | trail] = word;
                        }
                    }
                }
                if (pairs == &kUnfit)
                    return decodeWithIconv(bytes, size);
                e = &(*static_cast<const CodePageTable::Pairs*>(pairs))[bytes[i + 1]];
                used = 2;
            }
            if (e->length == 0) {
                p = putUtf8(p, kReplacement);
                ++i;
                continue;
            }
            std::memcpy(p, e->utf8, 4);
            p += e->length;
            i += used;
        } while (i < size && !(ascii && bytes[i] < 0x80));
    }
    return fitted(out, start, p);
}

std::string CodePageDecoder::decodeWithIconv(const unsigned char* bytes, std::size_t size) {
    std::string out;
    if (size == 0)
        return out;
    std::vector<char> buffer(size * 4 + 16);
    // iconv takes a non-const input pointer but never writes through it.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = size;
    iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* outp = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd_.get(), &in, &inLeft, &outp, &outLeft);
        const int err = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (err == E2BIG)
            continue;
        // EILSEQ: a byte the code page does not define; EINVAL: a lead byte cut off at the end.
        appendUtf8(out, kReplacement);
        ++in;
        --inLeft;
        iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string charsetForCodePage(int codePage) {
    if (codePage <= 0 || codePage == 932)
        return "CP932";
    const std::string name = "CP" + std::to_string(codePage);
    return openIconv("UTF-8", name.c_str()) ? name : "CP932";
}

std::u32string utf8ToCodePoints(const std::string& utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int len = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        }
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = cp << 6 | (s[i + k] & 0x3F);
        }
        const char32_t minimum = len == 3 ? 0x800 : (len == 4 ? 0x10000 : 0x80);
        if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

}  // namespace store::mdb
