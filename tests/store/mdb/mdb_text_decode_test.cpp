// Text of Jet files decoded from raw bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/mdb/text_decode.h"
#include "store/unicode.h"

namespace {

using store::mdb::CodePageDecoder;
using store::mdb::jet4TextToUtf8;

std::string jet4(const std::vector<unsigned char>& bytes) {
    return jet4TextToUtf8(bytes.data(), bytes.size());
}

TEST(Jet4Text, DecodesPlainAndCompressedFormsAndSurrogatePairs) {
    // "Aあ" as UTF-16LE.
    EXPECT_EQ(jet4({0x41, 0x00, 0x42, 0x30}), "Aあ");
    // 𠮷 (U+20BB7) is the pair D842 DFB7.
    EXPECT_EQ(jet4({0x42, 0xD8, 0xB7, 0xDF, 0x21, 0x00}), "𠮷!");
    // Compressed: "Re: " one byte each, 00 switches to two-byte units for 見積, 00 back to "é!".
    EXPECT_EQ(jet4({0xFF, 0xFE, 'R', 'e', ':', ' ', 0x00, 0x8B, 0x89, 0x4D, 0x7A, 0x00, 0xE9, '!'}),
              "Re: 見積é!");
    // Long one-byte runs, cut by a switch and by a byte of U+0080..U+00FF inside eight bytes.
    EXPECT_EQ(jet4({0xFF, 0xFE, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',  0x00, 0x42,
                    0x30, 0x00, 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 0xE9, 't',  'u'}),
              "abcdefghijあklmnopqrsétu");
    EXPECT_EQ(jet4({0xFF, 0xFE}), "");
    EXPECT_EQ(jet4({}), "");
}

TEST(Jet4Text, BrokenUnitsBecomeReplacementCharacters) {
    EXPECT_EQ(jet4({0x42, 0xD8, 0x41, 0x00}), "\uFFFDA");  // lone high surrogate
    EXPECT_EQ(jet4({0xB7, 0xDF}), "\uFFFD");               // lone low surrogate
    EXPECT_EQ(jet4({0x41, 0x00, 0x42}), "A\uFFFD");        // odd byte at the end
    EXPECT_EQ(jet4({0xFF, 0xFE, 'a', 0x00, 0x42}), "a\uFFFD");
    // Compressed: a high surrogate before a one-byte run stands alone; a pair split by two
    // switches still pairs.
    EXPECT_EQ(jet4({0xFF, 0xFE, 0x00, 0x42, 0xD8, 0x00, 'a', 'b'}), "\uFFFDab");
    EXPECT_EQ(jet4({0xFF, 0xFE, 0x00, 0x42, 0xD8, 0x00, 0x00, 0xB7, 0xDF}), "𠮷");
}

std::vector<unsigned char> plain(const std::u16string& units) {
    std::vector<unsigned char> bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    return bytes;
}

using store::mdb::Jet4Decoder;
using store::mdb::jet4DecoderAvailable;
using store::mdb::jet4TextToUtf8With;
const Jet4Decoder kDecoders[] = {Jet4Decoder::OneByOne, Jet4Decoder::Sse2,   Jet4Decoder::Ssse3,
                                 Jet4Decoder::Avx2,     Jet4Decoder::Avx512, Jet4Decoder::Best};

// Texts where a block at a time and one at a time could part: every kind of unit at every
// place of a block of 32 bytes, pairs across the edge of a block, lone surrogates, NUL, runs of
// ASCII longer than a block; plain, and in the compressed form (one-byte runs and unit runs,
// switches inside and at the edge of a block). Every way of decoding gives the same text.
TEST(Jet4Text, BlocksAsOneByOne) {
    for (auto d : kDecoders)
        if (!jet4DecoderAvailable(d))
            std::printf("this processor lacks decoder %d: it is not tested\n", static_cast<int>(d));
    const std::u16string pieces[] = {
        u"abcdefgh",                                    // one block of ASCII
        u"Received: from mx1.example.jp",               // longer ASCII
        u"見積金額は￥１２０，０００",                  // three bytes each
        u"\u00e9\u00e8\u03b1\u07ff",                    // two bytes each
        u"\u007f\u0080\u07ff\u0800\uffff\ue000\ud7ff",  // the edges of each length
        u"A\U00020BB7B",                                // a pair
        u"\xd842",                                      // a lone high surrogate
        u"\xdfb7x",                                     // a lone low surrogate
        std::u16string(1, u'\0'),                       // NUL
        u"\r\n\t",
    };
    std::vector<std::u16string> texts;
    for (const auto& a : pieces)
        for (const auto& b : pieces)
            for (std::size_t pad = 0; pad < 34; ++pad)  // b at every place of a block
                texts.push_back(std::u16string(pad, u'x') + a + b + a);
    // Pseudo-random texts from all kinds of units, of every length up to three blocks of 64 bytes.
    const char16_t kinds[] = {u'a', u'\0', u'\u00e9', u'\u3042', 0xD842, 0xDFB7, 0xFFFF, u'\u0800'};
    std::uint32_t state = 12345;
    for (int n = 0; n < 4000; ++n) {
        std::u16string t;
        for (std::size_t k = 0, len = n % 100; k < len; ++k) {
            state = state * 1103515245u + 12345u;
            t += kinds[(state >> 16) % (n % 3 == 0 ? 2 : 8)];
        }
        texts.push_back(t);
    }
    for (const std::u16string& t : texts) {
        const auto bytes = plain(t);
        const std::string expected = store::utf16ToUtf8(t);  // pairs joined, lone ones U+FFFD
        for (auto d : kDecoders)
            EXPECT_EQ(jet4TextToUtf8With(d, bytes.data(), bytes.size()), expected);
        auto odd = bytes;
        odd.push_back('z');  // a dangling byte
        for (auto d : kDecoders)
            EXPECT_EQ(jet4TextToUtf8With(d, odd.data(), odd.size()), expected + "\uFFFD");

        // The compressed form of the same units: units of U+0001..U+00FF one byte each, the
        // others two, a 00 byte at each switch; the form has no unit whose low byte is 0.
        std::vector<unsigned char> packed{0xFF, 0xFE};
        bool oneByte = true, representable = true;
        for (char16_t u : t) {
            const bool one = u >= 1 && u <= 0xFF;
            if (!one && (u & 0xFF) == 0)
                representable = false;
            if (one != oneByte) {
                packed.push_back(0);
                oneByte = one;
            }
            packed.push_back(static_cast<unsigned char>(u & 0xFF));
            if (!one)
                packed.push_back(static_cast<unsigned char>(u >> 8));
        }
        if (representable) {
            for (auto d : kDecoders)
                EXPECT_EQ(jet4TextToUtf8With(d, packed.data(), packed.size()), expected);
        }
    }
}

// A text given in pieces (a long value's rows) decodes as the whole of it: split at every byte
// (inside a unit, between a pair's halves, inside the compressed form's mark), into pieces of
// one byte, and of a block and a bit.
TEST(Jet4Text, PiecesAsTheWhole) {
    const std::u16string units =
        u"Received: from mx1.example.jp 見積金額は￥１２０，０００ "
        u"\u00e9\U00020BB7\xd842x\xdfb7\r\nabcdefghijklmnopqrstuvwxyz0123456789"
        u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ";
    std::vector<std::vector<unsigned char>> texts = {plain(units), plain(units)};
    texts[1].push_back('z');  // a dangling byte
    texts.push_back({0xFF, 0xFE, 'R', 'e', ':', ' ', 0x00, 0x8B, 0x89, 0x4D, 0x7A, 0x00, 0xE9});
    texts.push_back({0xFF});
    texts.push_back({0xFF, 0xFE});
    texts.push_back(plain(u"\U00020BB7"));
    for (const auto& t : texts) {
        const std::string whole = jet4TextToUtf8(t.data(), t.size());
        const auto inPieces = [&](std::size_t every) {
            store::mdb::Jet4Pieces pieces(t.size());
            for (std::size_t at = 0; at < t.size(); at += every)
                pieces.add(t.data() + at, std::min(every, t.size() - at));
            return pieces.finish();
        };
        for (std::size_t split = 0; split <= t.size(); ++split) {
            store::mdb::Jet4Pieces pieces(t.size());
            pieces.add(t.data(), split);
            pieces.add(t.data() + split, t.size() - split);
            EXPECT_EQ(pieces.finish(), whole) << t.size() << " split at " << split;
        }
        for (std::size_t every : {1u, 3u, 65u, 67u})
            EXPECT_EQ(inPieces(every), whole) << t.size() << " in pieces of " << every;
    }
}

TEST(Jet3Text, Cp932WithExtensionsAndBrokenSequences) {
    CodePageDecoder cp932("CP932");
    auto decode = [&](const std::vector<unsigned char>& b) {
        return cp932.decode(b.data(), b.size());
    };
    // 受信箱, ①, ㈱, Ⅲ, ～ (full-width tilde, not the wave dash), half-width ｼｮｯﾌﾟ.
    EXPECT_EQ(decode({0x8E, 0xF3, 0x90, 0x4D, 0x94, 0xA0}), "受信箱");
    EXPECT_EQ(decode({0x87, 0x40, 0x87, 0x8A, 0x87, 0x56, 0x81, 0x60}), "①㈱Ⅲ～");
    EXPECT_EQ(decode({0xBC, 0xAE, 0xAF, 0xCC, 0xDF}), "ｼｮｯﾌﾟ");
    // An undefined byte and a lead byte cut off at the end: U+FFFD, the rest kept.
    EXPECT_EQ(decode({'a', 0xA0, 'b', 0x85, 0x40, 'c', 0x82}), "a\uFFFDb\uFFFD@c\uFFFD");
    EXPECT_EQ(decode({}), "");
}

// The code page's table gives what iconv gives, to the letter: every byte, every pair, and
// texts of random bytes (lead bytes cut off, undefined pairs, ASCII runs between).
TEST(Jet3Text, TableAsIconv) {
    for (const char* charset : {"CP932", "CP1252"}) {
        CodePageDecoder decoder(charset);
        // Past the bytes a decoder reads through iconv before its table serves.
        const std::vector<unsigned char> first(CodePageDecoder::kThroughIconvFirst, 'a');
        decoder.decode(first.data(), first.size());
        const auto same = [&](const std::vector<unsigned char>& b) {
            const std::string iconv = decoder.decodeWithIconv(b.data(), b.size());
            EXPECT_EQ(decoder.decode(b.data(), b.size()), iconv) << charset << " " << b.size();
            EXPECT_EQ(decoder.decodeOneByOne(b.data(), b.size()), iconv) << charset;
        };
        for (int lead = 0; lead < 256; ++lead) {
            same({static_cast<unsigned char>(lead)});
            for (int trail = 0; trail < 256; ++trail)
                same({static_cast<unsigned char>(lead), static_cast<unsigned char>(trail), 'a'});
        }
        std::uint32_t state = 99;
        // Random bytes, and mostly ASCII with runs longer than a block.
        for (int n = 0; n < 3000; ++n) {
            std::vector<unsigned char> text;
            for (int k = 0; k < n % 120; ++k) {
                state = state * 1103515245u + 12345u;
                const unsigned r = state >> 16;
                const bool ascii = n % 2 ? r % 16 != 0 : r % 4 == 0;
                text.push_back(static_cast<unsigned char>(ascii ? 'a' + r % 26 : r % 256));
            }
            same(text);
        }
        // Runs of pairs (kanji, kana and symbols of code page 932, the second byte in either
        // half) longer than a block, broken by a line end, a half-width katakana, a byte that
        // is not a character or a lead byte cut off, at every place.
        const std::vector<unsigned char> pairs = {0x88, 0xA0, 0x82, 0xA0, 0x81, 0x5B, 0x83, 0x41,
                                                  0x87, 0x40, 0x81, 0x40, 0x9F, 0xFC, 0xE0, 0x40,
                                                  0xEA, 0xA4, 0x81, 0x7E, 0x82, 0x4F, 0xFA, 0x40};
        const std::vector<unsigned char> breaks[] = {
            {'\r', '\n'}, {0xB1}, {0xA0}, {0x85, 0x40}, {0x81}, {0xFD}, {0x82, 0x0A}};
        for (const auto& cut : breaks)
            for (std::size_t at = 0; at < 40; ++at) {
                std::vector<unsigned char> text;
                for (std::size_t k = 0; k < 60; ++k) {
                    if (k == at)
                        text.insert(text.end(), cut.begin(), cut.end());
                    text.push_back(pairs[(2 * k) % pairs.size()]);
                    text.push_back(pairs[(2 * k + 1) % pairs.size()]);
                }
                same(text);
                text.resize(text.size() - at % 3);  // ended inside a pair, or after a lead byte
                same(text);
            }
    }
}

// Bytes in the compressed form that no writer makes, as well as those it does: switches, bytes
// of U+0080..U+00FF, units whose low byte is 0, surrogates alone, in pairs and split by switches,
// runs cut at odd places, at every place of a block and up to the end, a dangling byte; and the
// same bytes read as plain UTF-16LE. Every way of decoding gives what one at a time gives.
TEST(Jet4Text, HostileBytesAsOneByOne) {
    using Bytes = std::vector<unsigned char>;
    const Bytes shapes[] = {
        {0x00},                                // a switch
        {0x00, 0x00},                          // two: an empty run
        {0xE9},                                // é in a one-byte run, half a unit in the other
        {0x42, 0xD8},                          // a high surrogate (in a run of units)
        {0xB7, 0xDF},                          // a low surrogate
        {0x42, 0xD8, 0xB7, 0xDF},              // a pair
        {0x42, 0xD8, 0x00, 0x00, 0xB7, 0xDF},  // a pair split by two switches
        {0x42, 0xD8, 0x00, 'a'},               // a high surrogate, then a one-byte run
        {0x00, 0x30},                          // a unit whose low byte is 0 reads as a switch
        {0x42, 0x30, 0x44, 0x30},              // あい
        {0x80, 0x00, 0xA9, 0x03, 0xFF, 0x07},  // U+0080, Ω, U+07FF
        {'\r', '\n'},
        {0x80},
        {0xFF},
        {0x7F},
    };
    std::vector<Bytes> texts;
    for (const Bytes& a : shapes)
        for (const Bytes& b : shapes)
            for (std::size_t pad = 0; pad < 70; ++pad)
                for (const bool units : {false, true}) {
                    Bytes t{0xFF, 0xFE};
                    if (units)
                        t.push_back(0);  // on in a run of units (an odd pad cuts one in half)
                    for (std::size_t k = 0; k < pad; ++k)
                        t.push_back(units ? (k % 2 ? 0x30 : 0x42) : 'x');
                    t.insert(t.end(), a.begin(), a.end());
                    t.insert(t.end(), b.begin(), b.end());
                    t.insert(t.end(), a.begin(), a.end());
                    texts.push_back(t);
                }
    // Pseudo-random bytes, most of them such as mail holds, of every length up to a few blocks
    // and some longer.
    const unsigned char alphabet[] = {'a',  ' ',  '\r', '\n', 0x42, 0x30, 0x8B, 0x89, 0x4E,
                                      0x00, 0xE9, 0xD8, 0xDF, 0xDB, 0xDC, 0xFF, 0x80, 0x07};
    std::uint32_t state = 2024;
    for (int n = 0; n < 6000; ++n) {
        Bytes t{0xFF, 0xFE};
        const std::size_t len = n % 500 == 0 ? 3000 : static_cast<std::size_t>(n % 160);
        // Texts of few kinds of byte (long runs) and of every kind.
        const std::uint32_t kinds = n % 3 == 0 ? 10 : std::size(alphabet);
        for (std::size_t k = 0; k < len; ++k) {
            state = state * 1103515245u + 12345u;
            t.push_back(alphabet[(state >> 16) % kinds]);
        }
        texts.push_back(t);
    }
    for (std::size_t k = 0, n = texts.size(); k < n; ++k)
        texts.emplace_back(texts[k].begin() + 2, texts[k].end());  // plain
    int failures = 0;
    for (const Bytes& t : texts) {
        const std::string expected = jet4TextToUtf8With(Jet4Decoder::OneByOne, t.data(), t.size());
        for (auto d : kDecoders) {
            const std::string got = jet4TextToUtf8With(d, t.data(), t.size());
            if (got == expected)
                continue;
            std::string hex;
            for (unsigned char c : t)
                hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15], hex += ' ';
            ADD_FAILURE() << "decoder " << static_cast<int>(d) << " on " << hex;
            ASSERT_LT(++failures, 5);
        }
    }
}

// A decoded table keeps hundreds of thousands of short texts: each holds about its own length,
// not the room its decoding needed (three bytes a unit).
TEST(DecodedText, ShortTextsHoldTheirOwnLength) {
    CodePageDecoder cp932("CP932");
    for (std::size_t units : {3u, 14u, 40u, 160u}) {
        std::u16string t;
        std::vector<unsigned char> sjis;
        for (std::size_t i = 0; i < units; ++i) {
            t += i % 2 ? u'a' : u'\u3042';
            if (i % 2) {
                sjis.push_back('a');
            } else {
                sjis.push_back(0x82);
                sjis.push_back(0xA0);
            }
        }
        const auto bytes = plain(t);
        for (const std::string& s : {jet4(bytes), cp932.decode(sjis.data(), sjis.size())}) {
            EXPECT_EQ(s.size(), units / 2 + (units + 1) / 2 * 3);
            EXPECT_LE(s.capacity(), std::max<std::size_t>(15, s.size() + s.size() / 4)) << units;
        }
    }
}

TEST(Jet3Text, CodePageNames) {
    EXPECT_EQ(store::mdb::charsetForCodePage(932), "CP932");
    EXPECT_EQ(store::mdb::charsetForCodePage(1252), "CP1252");
    EXPECT_EQ(store::mdb::charsetForCodePage(0), "CP932");
    EXPECT_EQ(store::mdb::charsetForCodePage(54321), "CP932");
}

}  // namespace
