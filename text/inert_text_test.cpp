#include "text/inert_text.h"

#include <gtest/gtest.h>

#include "tests/support/escaped_classes.h"
#include "tests/support/printed_bytes.h"

namespace {

struct InertCase {
  ConsoleCharset charset;
  const char* name;
  const char* shown;
};

void PrintTo(const InertCase& c, std::ostream* out) {
  *out << (c.charset == ConsoleCharset::Cp932 ? "CP932 " : "UTF-8 ") << quotedBytes(c.name);
}

class InertText : public testing::TestWithParam<InertCase> {};

TEST_P(InertText, EscapesWhatCouldActOrDisguise) {
  EXPECT_EQ(inertText(GetParam().name, GetParam().charset), GetParam().shown);
}

constexpr ConsoleCharset kUtf8 = ConsoleCharset::Utf8;
constexpr ConsoleCharset kCp932 = ConsoleCharset::Cp932;

// U+202E reverses what follows: "gpj.exe" would read "exe.jpg".
INSTANTIATE_TEST_SUITE_P(
    Names, InertText,
    testing::Values(
        InertCase{kUtf8, "plain.bin", "plain.bin"},
        InertCase{kUtf8, "\xE6\x97\xA5.txt", "\xE6\x97\xA5.txt"},
        InertCase{kUtf8, "\x1B[31mred", "\\x1B[31mred"},
        InertCase{kUtf8, "bell\a\x7F", "bell\\x07\\x7F"},
        InertCase{kUtf8, "c1\xC2\x9B" "2J", "c1\\xC2\\x9B2J"},
        InertCase{kUtf8, "zero\xE2\x80\x8Bwidth", "zero\\xE2\\x80\\x8Bwidth"},
        InertCase{kUtf8, "x\xE2\x80\xAEgpj.exe", "x\\xE2\\x80\\xAEgpj.exe"},
        InertCase{kUtf8, "iso\xE2\x81\xA6late", "iso\\xE2\\x81\\xA6late"},
        InertCase{kUtf8, "bom\xEF\xBB\xBF", "bom\\xEF\\xBB\\xBF"},
        InertCase{kUtf8, "tag\xF3\xA0\x80\x81", "tag\\xF3\\xA0\\x80\\x81"},
        InertCase{kUtf8, "bad\xFF\xE6\x97", "bad\\xFF\\xE6\\x97"},
        InertCase{kUtf8, "100%d\\x41", "100%d\\x41"},
        InertCase{kUtf8, "\U0001F468\u200D\U0001F469.txt", "\U0001F468\u200D\U0001F469.txt"},
        InertCase{kUtf8, "a\u200Db", "a\\xE2\\x80\\x8Db"},
        InertCase{kUtf8, "\u200D\U0001F469", "\\xE2\\x80\\x8D\U0001F469"},
        InertCase{kCp932, "\x93\xFA.txt", "\x93\xFA.txt"},
        InertCase{kCp932, "\x83\x5C\x1B[2J", "\x83\x5C\\x1B[2J"},
        InertCase{kCp932, "\xB1\xB2", "\xB1\xB2"},
        InertCase{kCp932, "cut\x93", "cut\\x93"},
        InertCase{kCp932, "\x80\xFD\xA0", "\\x80\\xFD\\xA0"}));

TEST(InertText, KnowsTheCharactersThatMustNotShow) {
  for (char32_t c : {U'\0', U'\x1B', U'\x7F', U'\x85', U'\u200B', U'\u200D', U'\u200E',
                     U'\u202A', U'\u202E', U'\u2066', U'\u2069', U'\u00AD', U'\uFEFF',
                     U'\u3164', U'\U000E0041'})
    EXPECT_TRUE(mustBeEscaped(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {U' ', U'a', U'~', U'\u00E9', U'\u3042', U'\u65E5', U'\U0001F600'})
    EXPECT_FALSE(mustBeEscaped(c)) << std::hex << static_cast<unsigned>(c);
}

// Each class of characters that must not show, at its first and its last
// member, and the visible characters just outside it, inside a name.
TEST(InertText, EscapesEachClassFromItsFirstMemberToItsLastAndNothingBeside) {
  for (const EscapedClass& c : escapedClasses()) {
    SCOPED_TRACE(c.what);
    for (char32_t member : {c.first, c.last}) {
      EXPECT_TRUE(mustBeEscaped(member)) << std::hex << static_cast<unsigned>(member);
      std::string bytes = utf8Of(member);
      EXPECT_EQ(inertText("a" + bytes + "b", kUtf8), "a" + escapedBytes(bytes) + "b");
    }
    for (char32_t beside : {c.before, c.after}) {
      if (beside == kNoNeighbour) continue;
      EXPECT_FALSE(mustBeEscaped(beside)) << std::hex << static_cast<unsigned>(beside);
      std::string name = "a" + utf8Of(beside) + "b";
      EXPECT_EQ(inertText(name, kUtf8), name);
    }
  }
}

// The first and last sequence of each UTF-8 length are characters; the
// forms just outside them (overlong, surrogate, past U+10FFFF, cut short,
// stray) form none, and every byte of them is escaped.
TEST(InertText, TakesUtf8ByTheEdgesOfEachLength) {
  for (const char* character :
       {"\x20", "\x7E", "\xC2\xA0", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
        "\xEF\xBF\xBD", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"})
    EXPECT_EQ(inertText(character, kUtf8), character) << escapedBytes(character);
  for (const char* none : {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF",
                           "\xED\xA0\x80", "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                           "\xF5\x80\x80\x80", "\xFF", "\xE6\x97", "\xF0\x9F\x98"})
    EXPECT_EQ(inertText(none, kUtf8), escapedBytes(none)) << escapedBytes(none);
}

// CP932: the single bytes that show (ASCII, half-width katakana), the edges
// of the lead and trail ranges, and the bytes just outside each.
TEST(InertText, TakesCp932ByTheEdgesOfEachRange) {
  for (unsigned single : {0x20u, 0x7Eu, 0xA1u, 0xDFu}) {
    std::string byte(1, static_cast<char>(single));
    EXPECT_EQ(inertText(byte, kCp932), byte) << std::hex << single;
  }
  for (unsigned none : {0x00u, 0x1Fu, 0x7Fu, 0x80u, 0xA0u, 0xFDu, 0xFEu, 0xFFu}) {
    std::string byte(1, static_cast<char>(none));
    EXPECT_EQ(inertText(byte, kCp932), escapedBytes(byte)) << std::hex << none;
  }
  for (unsigned lead : {0x81u, 0x9Fu, 0xE0u, 0xFCu}) {
    for (unsigned trail : {0x40u, 0x7Eu, 0x80u, 0xFCu}) {
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      EXPECT_EQ(inertText(pair, kCp932), pair) << std::hex << lead << " " << trail;
    }
    // A lead byte before a byte that cannot follow it forms nothing; the
    // byte after it is taken on its own.
    std::string lone(1, static_cast<char>(lead));
    EXPECT_EQ(inertText(lone + "\x3F", kCp932), escapedBytes(lone) + "?") << std::hex << lead;
    EXPECT_EQ(inertText(lone + "\x7F", kCp932), escapedBytes(lone) + "\\x7F") << std::hex << lead;
    EXPECT_EQ(inertText(lone + "\xFD", kCp932), escapedBytes(lone) + "\\xFD") << std::hex << lead;
    EXPECT_EQ(inertText(lone, kCp932), escapedBytes(lone)) << std::hex << lead;
  }
}

}  // namespace
