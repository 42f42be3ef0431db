// Text of Jet files decoded from raw bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/mdb/text_decode.h"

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

TEST(Jet3Text, CodePageNames) {
    EXPECT_EQ(store::mdb::charsetForCodePage(932), "CP932");
    EXPECT_EQ(store::mdb::charsetForCodePage(1252), "CP1252");
    EXPECT_EQ(store::mdb::charsetForCodePage(0), "CP932");
    EXPECT_EQ(store::mdb::charsetForCodePage(54321), "CP932");
}

}  // namespace
