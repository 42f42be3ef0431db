#pragma once

// Text of Jet files to UTF-8, decoded from the raw bytes of a value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "store/iconv_handle.h"

namespace store::mdb {

// A Jet4 text or memo: UTF-16LE, or Jet4's compressed form when the bytes start with FF FE
// (then one byte per character U+0001..U+00FF, each 00 byte switching between that and
// two-byte units). Surrogate pairs become one character; unpaired surrogates and a dangling
// odd byte become U+FFFD.
// The compressed form a block at a time (32 bytes with AVX2, 16 with SSE2, the units laid out
// with SSSE3's shuffle where it has one), each run up to the switch that ends it in the block;
// plain UTF-16 eight units at a time; one at a time elsewhere.
std::string jet4TextToUtf8(const unsigned char* bytes, std::size_t size);
// The same text by one way of decoding: one unit at a time (what the others are checked
// against), with SSE2 alone, with SSSE3, with AVX2, or the best the processor has. A way the
// processor lacks decodes as Best does.
enum class Jet4Decoder { OneByOne, Sse2, Ssse3, Avx2, Avx512, Best };
bool jet4DecoderAvailable(Jet4Decoder decoder);
std::string jet4TextToUtf8With(Jet4Decoder decoder, const unsigned char* bytes, std::size_t size);

// A Jet4 text that comes in pieces (the rows of a long value), decoded as jet4TextToUtf8
// decodes the whole of it: plain UTF-16 a piece at a time as each comes, so that the whole is
// never copied together; the compressed form gathered and decoded at the end. Uses the decode
// buffer of its thread: no other text is decoded on the thread between the first add() and
// finish().
class Jet4Pieces {
  public:
    // total: the length of the whole, in bytes.
    explicit Jet4Pieces(std::size_t total);
    void add(const unsigned char* bytes, std::size_t n);
    std::string finish();

  private:
    enum class Form { Undecided, Plain, Compressed };
    std::size_t total_;
    Form form_ = Form::Undecided;
    std::string gathered_;  // the compressed form, or the bytes before the form shows
    std::string out_;       // a text too long for the thread's buffer is written here
    char* start_ = nullptr;
    char* p_ = nullptr;
    char16_t high_ = 0;  // a high surrogate waiting for its pair
    unsigned char carry_ = 0;
    bool carrying_ = false;  // the first byte of a unit split between pieces
};

// What iconv makes of each byte and each two-byte sequence of a code page, asked once per
// process and kept (the pairs of a lead byte when it is first met), so that a text is decoded
// by look-ups with iconv's own results.
class CodePageTable;

// Jet3 text in a code page, as iconv converts it. A byte sequence the code page does not define
// becomes U+FFFD and decoding goes on after it.
class CodePageDecoder {
  public:
    // charset: an iconv name such as "CP932". Throws std::runtime_error when iconv lacks it.
    explicit CodePageDecoder(const std::string& charset);

    // Through the code page's table where it has one (a code page of one- and two-byte
    // characters), otherwise through iconv; the first kThroughIconvFirst bytes a decoder reads
    // go through iconv (making the table costs more than a text or two).
    // Pairs and the short runs of ASCII between them go through one loop over a packed table
    // of the pairs; long runs of ASCII 16 bytes at a time.
    static constexpr std::size_t kThroughIconvFirst = 64 * 1024;
    std::string decode(const unsigned char* bytes, std::size_t size);
    // The same through the table a character at a time, without the packed table.
    std::string decodeOneByOne(const unsigned char* bytes, std::size_t size);
    // Through iconv, always: what the table is checked against.
    std::string decodeWithIconv(const unsigned char* bytes, std::size_t size);
    const std::string& charset() const { return charset_; }

  private:
    std::string decodeByTable(const unsigned char* bytes, std::size_t size, bool blocks);

    std::string charset_;
    IconvHandle cd_;
    const CodePageTable* table_ = nullptr;
    std::array<const void*, 256> pairs_{};  // the table's pairs of each lead byte, once looked up
    // The pairs looked up so far for the block decoder: at lead << 8 | trail, the character's
    // UTF-8 (up to three bytes) and its length in the top byte; 0 for any other pair.
    std::unique_ptr<std::uint32_t[]> packedPairs_;
    std::size_t throughIconv_ = 0;  // bytes decoded through iconv before the table serves
};

// The iconv name for a Jet3 file's code page: "CP<n>" when iconv knows it (932 is "CP932",
// which unlike "SHIFT-JIS" holds the extensions such as ① and ㈱); "CP932" for 0 or a code page
// iconv does not know, as the mail store's texts are code page 932.
std::string charsetForCodePage(int codePage);

// The code points of a UTF-8 text; invalid bytes become U+FFFD one by one.
std::u32string utf8ToCodePoints(const std::string& utf8);

}  // namespace store::mdb
