/*
 * Pins down where characterBoundaryAtOrBelow cuts a byte string for a given limit. One
 * parameterized body runs over a table of rows, each holding a charset, the bytes, a limit and the
 * expected cut. The rows cover text that fits whole, cuts that back up to a character's start, and
 * bytes that form no character.
 */
#include "text/text_boundary.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/printed_bytes.h"

namespace {

struct BoundaryCase {
  ConsoleCharset charset;
  // Owns its bytes, so a row can be built at run time, as the run of eight 0x80 bytes is.
  std::string text;
  std::size_t limit;
  // A byte count, not a character count: "abcdef" within 10 gives 6, the whole size.
  std::size_t cut;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BoundaryCase.
void PrintTo(const BoundaryCase& c, std::ostream* out) {
  *out << (c.charset == ConsoleCharset::Cp932 ? "CP932 " : "UTF-8 ") << quotedBytes(c.text)
       << " within " << c.limit;
}

class BoundaryCaseTest : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryCaseTest, NeverEndsInsideACharacter) {
  const BoundaryCase& c = GetParam();
  // For "ab\xE3\x81\x82\xE3\x81\x84" within 7, bytes 7 and 6 are continuations and byte 5 is a
  // lead, so the cut is 5.
  EXPECT_EQ(characterBoundaryAtOrBelow(c.text, c.limit, c.charset), c.cut);
}

// "あい" in UTF-8 is two three-byte characters; in CP932 two two-byte ones.
// The CP932 trail byte 0x5C looks like a backslash and must not start a cut.
INSTANTIATE_TEST_SUITE_P(
    Cuts, BoundaryCaseTest,
    testing::Values(BoundaryCase{ConsoleCharset::Utf8, "abcdef", 10, 6},
                    BoundaryCase{ConsoleCharset::Utf8, "abcdef", 4, 4},
                    BoundaryCase{ConsoleCharset::Utf8, "ab\xE3\x81\x82\xE3\x81\x84", 8, 8},
                    BoundaryCase{ConsoleCharset::Utf8, "ab\xE3\x81\x82\xE3\x81\x84", 7, 5},
                    BoundaryCase{ConsoleCharset::Utf8, "ab\xE3\x81\x82\xE3\x81\x84", 6, 5},
                    BoundaryCase{ConsoleCharset::Utf8, "ab\xE3\x81\x82\xE3\x81\x84", 4, 2},
                    BoundaryCase{ConsoleCharset::Utf8, "\xF0\x9F\x98\x80z", 3, 0},
                    BoundaryCase{ConsoleCharset::Utf8, std::string(8, '\x80'), 5, 5},
                    BoundaryCase{ConsoleCharset::Utf8, "a\x80\x80\x80\x80\x80", 4, 4},
                    BoundaryCase{ConsoleCharset::Cp932, "ab\x82\xA0\x82\xA2", 5, 4},
                    BoundaryCase{ConsoleCharset::Cp932, "ab\x82\xA0\x82\xA2", 4, 4},
                    BoundaryCase{ConsoleCharset::Cp932, "\x83\x5C\x83\x5C", 3, 2},
                    BoundaryCase{ConsoleCharset::Cp932, "a\xB1\xB2\x83", 3, 3},
                    BoundaryCase{ConsoleCharset::Cp932, "abc", 3, 3}));

}  // namespace
