#include "file_dialog/display_text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

class DisplayText : public testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(DisplayText, ShowsCharactersAndEscapesEverythingElse) {
  EXPECT_EQ(displayText("plain.bin"), L"plain.bin");
  EXPECT_EQ(displayText("\xE3\x81\x82.bin"), L"\u3042.bin");
  EXPECT_EQ(displayText("bad\xFF\xFEname"), L"bad\\xFF\\xFEname");
  EXPECT_EQ(displayText("cut\xE3\x81"), L"cut\\xE3\\x81");
  EXPECT_EQ(displayText("bell\a\x1B[2J"), L"bell\\x07\\x1B[2J");
}

TEST_F(DisplayText, MeasuresAndShortensByColumns) {
  EXPECT_EQ(displayWidth(L"ab"), 2);
  EXPECT_EQ(displayWidth(L"\u3042\u3044"), 4);
  EXPECT_EQ(fitToColumns(L"short", 10), L"short");
  EXPECT_EQ(fitToColumns(L"abcdefghij", 5), L"abcd\u2026");
  EXPECT_EQ(fitToColumns(L"\u3042\u3044\u3046", 5), L"\u3042\u3044\u2026");
  EXPECT_EQ(fitToColumns(L"\u3042\u3044\u3046", 4), L"\u3042\u2026");
  EXPECT_EQ(tailInColumns(L"abcdef", 3), L"def");
  EXPECT_EQ(tailInColumns(L"a\u3042\u3044", 3), L"\u3044");
}

}  // namespace
