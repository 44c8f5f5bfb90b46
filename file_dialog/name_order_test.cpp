#include "file_dialog/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <string>
#include <vector>

namespace {

TEST(NameOrder, SortsAsPeopleExpect) {
  std::vector<std::string> names = {"file10", "File2", "file1", "b", "A", "a", "file02",
                                    "x9y10", "x9y9", "file", "_z", "10", "9", ".hidden"};
  std::sort(names.begin(), names.end(), comesBefore);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "9", "10", "_z", "A", "a", "b", "file",
                                             "file1", "File2", "file02", "file10", "x9y9",
                                             "x9y10"}));
}

TEST(NameOrder, IsAStrictOrderWithoutTies) {
  const std::vector<std::string> names = {"a",        "A",        "a1",          "a01", "a001",
                                          "",         "a0",       "\xE3\x81\x82", "ä",   "a\xCC\x88",
                                          "\xCC\x88", "a１",      "a\xFF",       "\xC3"};
  for (const std::string& a : names) {
    EXPECT_FALSE(comesBefore(a, a)) << a;
    for (const std::string& b : names) {
      if (a == b) continue;
      EXPECT_NE(comesBefore(a, b), comesBefore(b, a)) << a << " / " << b;
    }
  }
}

// Pairs in the order people expect, each checked both ways round.
TEST(NameOrder, OrdersPairsAsPeopleExpect) {
  struct Pair {
    const char* first;
    const char* second;
  };
  const Pair pairs[] = {
      {"ファイル２", "ファイル１０"},              // full-width digits by value
      {"ファイル９", "ファイル10"},                // widths mixed
      {"ファイル1０", "ファイル１１"},             // within one number too
      {"ファイル０２", "ファイル３"},              // zeros that lead
      {"v9", "v1０"},                             // a number carried on past ASCII
      {"v1０", "v11"},
      {"v1０a", "v10b"},
      {"Äpfel", "apple"},                         // a mark beside its base letter
      {"apple", "\xC3\xA4rger"},                  // ärger after apple, before b
      {"\xC3\xA4rger", "banana"},
      {"A\xCC\x88pfel", "apple"},                 // the mark combining, decomposed
      {"\xC3\xA9t\xC3\xA9", "ezra"},              // été
      {"\xC3\xA9t\xC3\xA9", "f"},
      {"Zebra", "\xC5\xBD" "ena"},                // Žena among the z
      {"\xC5\xBD" "ena", "~"},
      {"Ｂ", "c"},                                // full-width letters as ASCII
      {"a", "Ａ"},                                // tied otherwise: bytes decide
      {"A\xCC\x88pfel", "Äpfel"},                 // composed and not: bytes decide
      {"~", "\xC3\x97"},                          // a sign with no letter keeps its place
      {"\xE3\x81\x82", "\xFF"},                   // a stray byte after every character
      {"\xC3\xBF", "\xC3"},                       // a cut-off character too
  };
  for (const Pair& p : pairs) {
    EXPECT_TRUE(comesBefore(p.first, p.second)) << p.first << " / " << p.second;
    EXPECT_FALSE(comesBefore(p.second, p.first)) << p.first << " / " << p.second;
  }
}

TEST(NameOrder, LongNumbersCompareByValue) {
  EXPECT_TRUE(comesBefore("v99999999999999999999", "v100000000000000000000"));
  EXPECT_TRUE(comesBefore("v2.txt", "v10.txt"));
  EXPECT_TRUE(comesBefore("v10.txt", "v10a.txt"));
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) return out += static_cast<char>(c);
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  return out += static_cast<char>(0x80 | (c & 0x3F));
}

/// True when the order takes `a` and `b` alike: the letter after them decides.
bool sortedAlike(char32_t a, char32_t b) {
  return comesBefore(utf8(a) + "a", utf8(b) + "b") && comesBefore(utf8(b) + "a", utf8(a) + "b");
}

// Case is ignored exactly where the order ignores it: a capital is folded to
// its small letter (as the C library's Unicode tables have it) where the
// order takes the two alike, and nowhere else.
TEST(NameOrder, SmallLettersAreThoseTheOrderTakesAlike) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  std::vector<char32_t> characters;
  for (char32_t c = 0x20; c < 0x250; ++c) characters.push_back(c);
  for (char32_t c = 0xFF01; c <= 0xFF5E; ++c) characters.push_back(c);
  int folded = 0;
  for (char32_t c : characters) {
    const auto small = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    const bool alike = small != c && sortedAlike(c, small);
    EXPECT_EQ(smallLetterOf(c), alike ? small : c) << "U+" << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(smallLetterOf(small), small) << "U+" << std::hex << static_cast<unsigned>(small);
    folded += alike;
  }
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(folded, 26 + 26 + 29 + 63) << "A-Z, Ａ-Ｚ, Latin-1 and Latin Extended-A";
}

}  // namespace
