#include "search/text_match.h"

#include <gtest/gtest.h>
#include <QString>

#include <string>

namespace {

struct FoldCase {
    const char* text;
    const char* folded;
};

class FoldTextTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldTextTest, Folds) {
    EXPECT_EQ(search::foldText(GetParam().text), GetParam().folded) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FoldTextTest,
    ::testing::Values(FoldCase{"", ""}, FoldCase{"Meeting AT 10", "meeting at 10"},
                      FoldCase{"ＡＢＣ ｘｙｚ １２３！", "abc xyz 123!"},
                      FoldCase{"ÄÖÜ Σ Ж", "äöü σ ж"}, FoldCase{"ｶﾀｶﾅ", "カタカナ"},
                      FoldCase{"ｶﾞｷﾞｸﾞﾊﾟﾋﾟﾎﾞｳﾞ", "ガギグパピボヴ"},
                      FoldCase{"ﾃﾞｰﾀﾍﾞｰｽ", "データベース"}, FoldCase{"｢ｱ｣､｡･ｰ", "「ア」、。・ー"},
                      // A combining mark after a full-width kana joins it too.
                      FoldCase{"カ\u3099は\u309A", "ガぱ"},
                      // A mark that joins nothing stays, as a combining mark.
                      FoldCase{"ﾞｱﾞ", "\u3099ア\u3099"}, FoldCase{"aﾟ", "a\u309A"},
                      FoldCase{"全角\u3000空白", "全角 空白"}, FoldCase{"￥１００", "¥100"},
                      FoldCase{"会議室", "会議室"},
                      // Broken UTF-8 is U+FFFD, as the drivers give it.
                      FoldCase{"a\xffZ", "a\uFFFDz"}));

struct ContainsCase {
    const char* haystack;
    const char* needle;
    bool found;
};

class ContainsFoldedTest : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsFoldedTest, Matches) {
    const ContainsCase& c = GetParam();
    EXPECT_EQ(search::containsFolded(c.haystack, c.needle), c.found)
        << c.needle << " in " << c.haystack;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContainsFoldedTest,
    ::testing::Values(ContainsCase{"Quarterly REPORT", "report", true},
                      ContainsCase{"ＲＥＰＯＲＴ", "Report", true},
                      ContainsCase{"定例会議のお知らせ", "会議", true},
                      ContainsCase{"定例会議のお知らせ", "山", false},
                      ContainsCase{"ｶﾀｶﾅ表記", "カタカナ", true},
                      ContainsCase{"カタカナ表記", "ｶﾀｶﾅ", true},
                      ContainsCase{"ﾃﾞｰﾀ", "データ", true},
                      // ガ is not カ: a voiced kana does not match its plain form, either width.
                      ContainsCase{"ｶﾞｲﾄﾞ", "カイ", false}, ContainsCase{"ガイド", "ｶｲ", false},
                      ContainsCase{"anything", "", true}, ContainsCase{"", "a", false}));

// Our width table against Qt's Unicode data: every wide and narrow compatibility character
// folds as the character its decomposition names, case-folded.
TEST(FoldText, WidthFormsAgreeWithUnicodeData) {
    int checked = 0;
    for (char32_t cp = 0x3000; cp <= 0xFFEF; ++cp) {
        const auto tag = QChar::decompositionTag(cp);
        if (tag != QChar::Wide && tag != QChar::Narrow)
            continue;
        if (cp >= 0xFFA0 && cp <= 0xFFDC)
            continue;  // half-width Hangul jamo: left as they are
        if (cp >= 0xFFE8)
            continue;  // half-width arrows and shapes: left as they are
        const QString wide = QString::fromUcs4(&cp, 1);
        const std::string expected = QChar::decomposition(cp).toCaseFolded().toStdString();
        EXPECT_EQ(search::foldText(wide.toStdString()), expected) << std::hex << unsigned(cp);
        ++checked;
    }
    EXPECT_GT(checked, 160);
}

// Kana, kanji and the signs around them: each folds as Qt's case folding says (to itself in
// U+3001..U+9FFF, which the folding copies without looking up).
TEST(FoldText, CjkAndTheSignsBeforeItFoldAsUnicodeDataSays) {
    int changed = 0;
    for (char32_t cp = 0x2000; cp <= 0x9FFF; ++cp) {
        const auto tag = QChar::decompositionTag(cp);
        if (tag == QChar::Wide || tag == QChar::Narrow || cp == 0x3099 || cp == 0x309A)
            continue;
        const QString one = QString::fromUcs4(&cp, 1);
        const std::string expected = one.toCaseFolded().toStdString();
        ASSERT_EQ(search::foldText(one.toStdString()), expected) << std::hex << unsigned(cp);
        changed += one.toCaseFolded() != one ? 1 : 0;
    }
    EXPECT_GT(changed, 50);  // Roman numerals, circled letters, Glagolitic, Coptic
}

TEST(FoldText, VoicedMarksJoinAsCompositionDoes) {
    for (char32_t base = 0x3041; base <= 0x30FE; ++base) {
        for (char32_t mark : {char32_t{0x3099}, char32_t{0x309A}}) {
            const char32_t pair[] = {base, mark};
            const QString text = QString::fromUcs4(pair, 2);
            const std::string expected =
                text.normalized(QString::NormalizationForm_C).toStdString();
            EXPECT_EQ(search::foldText(text.toStdString()), expected)
                << std::hex << unsigned(base) << " " << unsigned(mark);
        }
    }
}

}  // namespace

namespace {

// The offsets of the folded form lead back to the characters each byte comes from.
TEST(FoldText, OriginsLeadBackToTheText) {
    for (const char* text : {"", "ABC", "ｶﾞｲﾄﾞ ＡＢＣ", "ﾞｱﾞa\xff", "カ\u3099x", "会議室"}) {
        std::vector<std::size_t> origins;
        const std::string folded = search::foldText(text, &origins);
        EXPECT_EQ(folded, search::foldText(text)) << text;
        ASSERT_EQ(origins.size(), folded.size() + 1) << text;
        EXPECT_EQ(origins.back(), std::string_view(text).size());
        for (std::size_t k = 1; k < origins.size(); ++k)
            EXPECT_LE(origins[k - 1], origins[k]) << text;
    }
    std::vector<std::size_t> origins;
    // "ｶﾞx": ガ (3 bytes) from offset 0, x from offset 6.
    EXPECT_EQ(search::foldText("ｶﾞx", &origins), "ガx");
    EXPECT_EQ(origins, (std::vector<std::size_t>{0, 0, 0, 6, 7}));
}

}  // namespace
