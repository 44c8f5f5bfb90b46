#include "file_dialog/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
