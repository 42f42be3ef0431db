#pragma once

#include <string>
#include <string_view>
#include <vector>

// The matching rules that the search and the message list's quick filter share: a text matches
// a query when the query's folded form occurs in the text's folded form. Folding
//  - ignores case (Unicode simple case folding: ABC = abc, Ä = ä, Σ = σ),
//  - ignores width: full-width ASCII is ASCII (ＡＢＣ = ABC), the ideographic space is a space,
//    the full-width signs ￠￡￢￣￤￥￦ are their narrow forms, half-width katakana is katakana
//    (ｶﾀｶﾅ = カタカナ), with a voiced or semi-voiced mark joined to the kana before it
//    (ｶﾞ = ガ, ﾊﾟ = パ, ｳﾞ = ヴ; likewise a combining mark after a full-width kana).
// Both functions take and give UTF-8; a broken sequence is U+FFFD, as everywhere in the viewer.
namespace search {

// The folded form of `text`, in UTF-8.
std::string foldText(std::string_view text);

// Appends the folded form of `text` to `out` (no allocation when `out` has room).
void appendFolded(std::string& out, std::string_view text);

// foldText, also giving for each byte of the folded form the offset in `text` of the character
// it comes from, and text.size() at the end (origins->size() == result.size() + 1).
std::string foldText(std::string_view text, std::vector<std::size_t>* origins);

// Whether `needle` occurs in `haystack` under folding. An empty needle occurs everywhere.
bool containsFolded(std::string_view haystack, std::string_view needle);

// Whether the already folded `foldedNeedle` occurs in `haystack`; for testing one needle against
// many texts without folding it again each time.
bool containsFoldedNeedle(std::string_view haystack, std::string_view foldedNeedle);

}  // namespace search
