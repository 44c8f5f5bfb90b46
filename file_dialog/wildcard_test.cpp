#include "file_dialog/wildcard.h"

#include <gtest/gtest.h>

namespace {

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class Wildcard : public testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcard, MatchesLikeTheDesktopDialog) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Wildcard,
    testing::Values(WildcardCase{"*.*", "no-dot", true}, WildcardCase{"*.*", ".hidden", true},
                    WildcardCase{"*.bin", "a.bin", true}, WildcardCase{"*.bin", "a.bin.txt", false},
                    WildcardCase{"*.bin", "a.bi", false}, WildcardCase{"a?c", "abc", true},
                    WildcardCase{"a?c", "ac", false}, WildcardCase{"*a*b*", "xxaxxbxx", true},
                    WildcardCase{"*a*b", "aba", false}, WildcardCase{"*", "", true},
                    WildcardCase{"data*", "data", true}, WildcardCase{"*.BIN", "a.bin", false},
                    WildcardCase{"*", "*a", true}, WildcardCase{"*.txt", "*notes.txt", true}));

TEST(Wildcard, IsRecognised) {
  EXPECT_TRUE(hasWildcard("*.txt"));
  EXPECT_TRUE(hasWildcard("a?"));
  EXPECT_FALSE(hasWildcard("plain.txt"));
}

}  // namespace
