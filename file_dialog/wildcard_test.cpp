#include "file_dialog/wildcard.h"

#include <gtest/gtest.h>

#include "tests/support/printed_bytes.h"

namespace {

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

void PrintTo(const WildcardCase& c, std::ostream* out) {
  *out << quotedBytes(c.pattern) << " on " << quotedBytes(c.name);
}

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
                    WildcardCase{"data*", "data", true}, WildcardCase{"*.BIN", "a.bin", true},
                    WildcardCase{"*.txt", "NOTES.TXT", true},
                    WildcardCase{"*", "*a", true}, WildcardCase{"*.txt", "*notes.txt", true},
                    // Case as the list's order ignores it, beyond ASCII too.
                    WildcardCase{"\xC3\xA9*", "\xC3\x89" "cole", true},      // é* on École
                    WildcardCase{"*.\xC3\x9F", "a.\xC3\x9F", true},       // ß itself
                    WildcardCase{"\xC5\xBD*", "\xC5\xBE" "ena", true},       // Ž* on žena
                    WildcardCase{"\xEF\xBC\xA1?", "\xEF\xBD\x81" "b", true},  // Ａ? on ａb
                    WildcardCase{"*.txt", "a.\xEF\xBD\x94xt", false},      // a full-width t
                    WildcardCase{"\xCE\xB1", "\xCE\x91", false},          // α and Α sort apart
                    WildcardCase{"\xC3\x9E", "\xC3\xBE", false},          // Þ and þ too
                    WildcardCase{"\xC9", "\xE9", false},  // stray bytes are no letters
                    // '?' is one character, however many bytes it takes.
                    WildcardCase{"?.txt", "\xE6\x97\xA5.txt", true},
                    WildcardCase{"??.txt", "\xE6\x97\xA5.txt", false},
                    WildcardCase{"?.txt", "\xF0\x9F\x98\x80.txt", true},
                    WildcardCase{"\xE6\x97\xA5*", "\xE6\x97\xA5\xE6\x9C\xAC.bin", true},
                    WildcardCase{"*\xA5.txt", "\xE6\x97\xA5.txt", false},
                    // Bytes that form no character count one each.
                    WildcardCase{"?.txt", "\xFF.txt", true},
                    WildcardCase{"??.txt", "\xE6\x97.txt", true},
                    WildcardCase{"?", "\xE6\x97", false}));

TEST(Wildcard, IsRecognised) {
  EXPECT_TRUE(hasWildcard("*.txt"));
  EXPECT_TRUE(hasWildcard("a?"));
  EXPECT_FALSE(hasWildcard("plain.txt"));
}

}  // namespace
