/*
 * Passes file names as raw bytes, in UTF-8 and in CP932, through inertText and compares the whole
 * text that comes back. Characters that may show keep their bytes, and the rest come out byte by
 * byte as a backslash, an x and two upper-case hex digits. A second test asks mustBeEscaped about
 * single code points, apart from any encoding.
 */
#include "file_dialog/inert_text.h"

#include <gtest/gtest.h>

#include "tests/support/printed_bytes.h"

namespace {

struct InertCase {
  ConsoleCharset charset;
  const char* name;
  // A backslash in the name is expected back as it was, so 100%d\x41 stays the same.
  const char* shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InertCase.
void PrintTo(const InertCase& c, std::ostream* out) {
  *out << (c.charset == ConsoleCharset::Cp932 ? "CP932 " : "UTF-8 ") << quotedBytes(c.name);
}

class InertText : public testing::TestWithParam<InertCase> {};

TEST_P(InertText, EscapesWhatCouldActOrDisguise) {
  EXPECT_EQ(inertText(GetParam().name, GetParam().charset), GetParam().shown);
}

constexpr ConsoleCharset kUtf8 = ConsoleCharset::Utf8;
// In CP932 0x5C can be the second byte of a character: after 0x83 it stays part of that character,
// and the ESC behind it is still escaped. A first byte with nothing after it, as in the name
// ending in 0x93, is escaped itself.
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
  // Being outside ASCII, or even past U+FFFF, must not be enough to get a character escaped.
  for (char32_t c : {U' ', U'a', U'~', U'\u00E9', U'\u3042', U'\u65E5', U'\U0001F600'})
    EXPECT_FALSE(mustBeEscaped(c)) << std::hex << static_cast<unsigned>(c);
}

}  // namespace
