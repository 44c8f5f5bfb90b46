#include "platform/wide_path.h"

#include <gtest/gtest.h>

namespace {

struct Exact {
  const char* what;
  std::u16string units;
  std::string bytes;
};

// Every kind of unit a Windows name can hold, at the edges of each encoding
// length, and the surrogates alone, paired, and in the wrong order.
const Exact kExact[] = {
    {"nothing", u"", ""},
    {"ASCII with a drive and folders", u"C:\\files\\a.bin", "C:\\files\\a.bin"},
    {"last one-byte character", u"\u007F", "\x7F"},
    {"yen sign, which a best fit turns into a backslash", u"\u00A5100.bin", "\xC2\xA5" "100.bin"},
    {"e with acute, which a best fit turns into e", u"caf\u00E9.bin", "caf\xC3\xA9.bin"},
    {"first two-byte character", u"\u0080", "\xC2\x80"},
    {"last two-byte character", u"\u07FF", "\xDF\xBF"},
    {"first three-byte character", u"\u0800", "\xE0\xA0\x80"},
    {"Japanese", u"\u5909\u63DB.bin", "\xE5\xA4\x89\xE6\x8F\x9B.bin"},
    {"last BMP character", u"\uFFFF", "\xEF\xBF\xBF"},
    {"first pair", u"\xD800\xDC00", "\xF0\x90\x80\x80"},
    {"a pair in a name", u"a\xD83D\xDE00.bin", "a\xF0\x9F\x98\x80.bin"},
    {"last pair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    {"lone lead surrogate", u"a\xD800.bin", "a\xED\xA0\x80.bin"},
    {"lone trail surrogate", u"a\xDFFF.bin", "a\xED\xBF\xBF.bin"},
    {"lead surrogate at the end", u"a\xDBFF", "a\xED\xAF\xBF"},
    {"trail before lead", u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
    {"two leads then a trail", u"\xD800\xD800\xDC00", "\xED\xA0\x80\xF0\x90\x80\x80"},
};

TEST(WidePath, EveryNameGoesBothWaysExactly) {
  for (const Exact& c : kExact) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(narrowPath(c.units), c.bytes);
    std::optional<std::u16string> back = widePath(c.bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.units);
    EXPECT_EQ(shownWidePath(c.bytes), c.units);
  }
}

struct Refused {
  const char* what;
  std::string bytes;
  std::u16string shown;  // each byte the reading stopped at as U+FFFD
};

// Bytes that are no name's encoding: each would let two paths name one file
// or name none. Shown, every such byte is marked, and what comes after it
// is read on.
const Refused kRefused[] = {
    {"a continuation byte alone", "a\x80", u"a\xFFFD"},
    {"a lead byte at the end", "a\xC3", u"a\xFFFD"},
    {"a three-byte sequence cut short", "\xE5\xA4", u"\xFFFD\xFFFD"},
    {"a lead byte before ASCII", "\xC3" "a", u"\xFFFD" "a"},
    {"overlong slash", "\xC0\xAF", u"\xFFFD\xFFFD"},
    {"overlong two bytes", "\xC1\xBF", u"\xFFFD\xFFFD"},
    {"overlong three bytes", "\xE0\x9F\xBF", u"\xFFFD\xFFFD\xFFFD"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"a lead byte past U+10FFFF", "\xF5\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"0xFF", "\xFF", u"\xFFFD"},
    {"a pair as two halves", "\xED\xA0\x80\xED\xB0\x80", u"\xD800\xFFFD\xFFFD\xFFFD"},
    {"the last pair as two halves", "\xED\xAF\xBF\xED\xBF\xBF", u"\xDBFF\xFFFD\xFFFD\xFFFD"},
    {"a bad byte between Japanese", "\xE5\xA4\x89\xFF\xE6\x8F\x9B.bin", u"\u5909\xFFFD\u63DB.bin"},
    {"a bad byte after a lone lead, then a trail",
     "\xED\xA0\x80\xFF\xED\xB0\x80", u"\xD800\xFFFD\xDC00"},
    {"the mark's own encoding before a bad byte", "\xEF\xBF\xBD\xFF", u"\xFFFD\xFFFD"},
};

TEST(WidePath, BytesThatEncodeNoNameAreRefusedAndShownMarked) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(widePath(c.bytes).has_value());
    EXPECT_EQ(shownWidePath(c.bytes), c.shown);
  }
}

}  // namespace
