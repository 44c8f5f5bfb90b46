/*
 * Checks the joining of characters and marks on whole UTF-8 texts and on single pairs. The text
 * cases share one parameterized test, which composes the decomposed spelling and then the expected
 * result again, so a name already composed must come through unchanged. The pair test calls the
 * lookup directly.
 */
#include "file_dialog/composition.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct ComposeCase {
  const char* what;
  const char* decomposed;
  const char* composed;
};

// googletest finds this by its name and prints the label of a case in place of the raw bytes of
// the struct.
void PrintTo(const ComposeCase& c, std::ostream* out) { *out << c.what; }

class Composition : public testing::TestWithParam<ComposeCase> {};

TEST_P(Composition, JoinsMarksToTheirBase) {
  EXPECT_EQ(composedUtf8(GetParam().decomposed), GetParam().composed);
  EXPECT_EQ(composedUtf8(GetParam().composed), GetParam().composed) << "composed stays";
}

INSTANTIATE_TEST_SUITE_P(
    Names, Composition,
    testing::Values(
        ComposeCase{"voiced kana", "\u304B\u3099\u304D\u3099\u304F\u3099_\u30CF\u309A\u30B9.txt",
                    "\u304C\u304E\u3050_\u30D1\u30B9.txt"},
        ComposeCase{"semi-voiced hiragana", "\u306F\u309A.txt", "\u3071.txt"},
        ComposeCase{"Hangul lead, vowel and tail", "\u1112\u1161\u11AB\u1100\u116E\u11A8",
                    "\uD55C\uAD6D"},
        ComposeCase{"Hangul lead and vowel", "\u110B\u1165", "\uC5B4"},
        ComposeCase{"Latin with two marks", "e\u0323\u0302", "\u1EC7"},
        ComposeCase{"a mark with nothing to join", "x\u0301", "x\u0301"},
        ComposeCase{"a mark at the start", "\u3099\u304B", "\u3099\u304B"},
        ComposeCase{"plain text", "plain.txt", "plain.txt"},
        // A composition exclusion stays apart, as Unicode wants.
        ComposeCase{"excluded pair", "\u0915\u093C", "\u0915\u093C"},
        ComposeCase{"bytes that form no character", "\xFF\u304B\x80\u3099", "\xFF\u304B\x80\u3099"}));

TEST(ComposedPair, KnowsThePairsAndNothingElse) {
  EXPECT_EQ(composedPair(U'\u304B', U'\u3099'), U'\u304C');
  EXPECT_EQ(composedPair(U'\u30A6', U'\u3099'), U'\u30F4');
  // 0x11A8 is 1 past the tail base, so the result is 0xAC00 + 1.
  EXPECT_EQ(composedPair(U'\uAC00', U'\u11A8'), U'\uAC01');
  // 0xAC01 leaves remainder 1 when its offset is divided by 28, so the arithmetic for tails is
  // passed over.
  EXPECT_FALSE(composedPair(U'\uAC01', U'\u11A8')) << "a syllable with a tail takes no other";
  EXPECT_FALSE(composedPair(U'a', U'b'));
  EXPECT_FALSE(composedPair(U'\u3042', U'\u3099')) << "あ has no voiced form";
}

}  // namespace
