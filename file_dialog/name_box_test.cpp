/*
 * Drives NameBox through its public methods and checks the text left behind, along with the cursor
 * or the mark where they matter. Key sequences are written as lists of small functions, so a table
 * row reads as what a user would press. The tests built on type() hand over ready-made characters,
 * while the last one splits text by locale and is skipped where no UTF-8 locale can be set.
 */
#include "file_dialog/name_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/scoped_locale.h"

namespace {

// `keys` run in order on a box built from `start`, which is therefore marked unless `start` is
// empty. `cursor` counts characters, not bytes.
struct EditCase {
  const char* start;
  std::vector<std::function<void(NameBox&)>> keys;
  const char* text;
  std::size_t cursor;
};

// Sends one byte per call, so it suits ASCII only: a multi-byte character would end up as several
// elements.
void typed(NameBox& box, const char* text) {
  for (; *text; ++text) box.type(std::string(1, *text));
}

TEST(NameBox, StartsMarkedSoTypingReplacesTheInitialName) {
  NameBox box("*.*");
  EXPECT_TRUE(box.marked());
  box.type("a");
  EXPECT_EQ(box.text(), "a");
  EXPECT_FALSE(box.marked());
}

TEST(NameBox, EditingKeys) {
  auto backspace = [](NameBox& b) { b.backspace(); };
  auto del = [](NameBox& b) { b.deleteForward(); };
  auto left = [](NameBox& b) { b.left(); };
  auto right = [](NameBox& b) { b.right(); };
  auto home = [](NameBox& b) { b.home(); };
  auto end = [](NameBox& b) { b.end(); };
  auto killStart = [](NameBox& b) { b.clearToStart(); };
  auto killWord = [](NameBox& b) { b.deleteWordBackward(); };
  auto wordLeft = [](NameBox& b) { b.wordLeft(); };
  auto wordRight = [](NameBox& b) { b.wordRight(); };
  auto type = [](const char* text) { return [text](NameBox& b) { typed(b, text); }; };

  // In the row with two trailing blanks, wordLeft starts at 9, passes the blanks to 7 and stops at
  // 4, the start of "sub". In the killStart row, two moves left put the cursor at 1, so only the
  // "a" goes.
  const std::vector<EditCase> cases = {
      {"*.*", {backspace}, "", 0},                      // the marked text goes at once
      {"*.*", {left, backspace}, "**", 1},             // unmarked by moving
      {"*.*", {home, type("x")}, "x*.*", 1},
      {"*.*", {home, right, del}, "**", 1},
      {"*.*", {end, type("y")}, "*.*y", 4},
      {"", {type("abc"), left, left, killStart}, "bc", 0},
      {"", {type("dir/sub/file"), killWord}, "dir/sub/", 8},
      {"", {type("dir/sub/"), killWord}, "dir/", 4},
      {"", {type("two words"), killWord, killWord}, "", 0},
      {"", {backspace, del, left, right}, "", 0},       // nothing to edit: nothing breaks
      {"", {type("ab"), home, left, end, right}, "ab", 2},
      {"", {type("dir/sub file"), wordLeft}, "dir/sub file", 8},
      {"", {type("dir/sub file"), wordLeft, wordLeft}, "dir/sub file", 4},
      {"", {type("dir/sub  "), wordLeft}, "dir/sub  ", 4},
      {"", {type("dir/sub file"), home, wordRight}, "dir/sub file", 3},
      {"", {type("dir/sub file"), home, wordRight, wordRight}, "dir/sub file", 7},
      {"", {type("a b"), home, wordRight, wordRight, wordRight}, "a b", 3},
      {"*.*", {wordLeft, type("x")}, "x*.*", 1},        // unmarked by moving
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A fresh box for each row keeps the mark and cursor of one row from reaching the next.
    NameBox box(cases[i].start);
    for (const auto& key : cases[i].keys) key(box);
    EXPECT_EQ(box.text(), cases[i].text) << "case " << i;
    EXPECT_EQ(box.cursor(), cases[i].cursor) << "case " << i;
  }
}

TEST(NameBox, CharactersAreEditedWhole) {
  NameBox box;
  box.type("a");
  box.type("\xE3\x81\x82");  // one three-byte character
  box.type("b");
  box.left();
  // The cursor is at 2 of 3 elements here, yet four bytes come before it.
  EXPECT_EQ(box.textBeforeCursor(), "a\xE3\x81\x82");
  box.backspace();
  EXPECT_EQ(box.text(), "ab");
  EXPECT_EQ(box.cursor(), 1u);
}

// The cursor moves and deletes by what the screen shows as one character.
TEST(NameBox, EditsByWhatShowsAsOneCharacter) {
  // Must outlive the loop below: set() splits by the current locale, and the keys consult it again
  // when they test what joins.
  const ScopedLocale utf8(kUtf8Locale);
  if (!utf8.isSet()) GTEST_SKIP() << utf8.missing();
  // Five elements in the box: three people and two joiners, which one backspace has to remove
  // together.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string flag = "\U0001F1EF\U0001F1F5";  // two regional indicators
  const std::string decomposed = "\u304B\u3099";       // か and the voiced mark
  const std::string thumb = "\U0001F44D\U0001F3FD";    // a skin tone
  struct Case {
    std::string start;
    std::function<void(NameBox&)> keys;
    std::string text;
  };
  auto backspace = [](NameBox& b) { b.backspace(); };
  auto leftLeftBackspace = [](NameBox& b) { b.left(); b.left(); b.backspace(); };
  auto homeDelete = [](NameBox& b) { b.home(); b.deleteForward(); };
  auto leftType = [](NameBox& b) { b.left(); b.type("x"); };
  // In the row with two flags and leftLeftBackspace, the cursor goes from 5 to 3 to 1, a whole
  // flag each time, and the backspace then takes the "a". With "ab" the cursor is already at 0, so
  // the backspace does nothing.
  const Case cases[] = {
      {"a" + family, backspace, "a"},
      {"a" + flag + flag, backspace, "a" + flag},
      {"a" + flag + flag, leftLeftBackspace, flag + flag},
      {flag + "b", homeDelete, "b"},
      {"a" + decomposed, backspace, "a"},
      {"a" + thumb, backspace, "a"},
      {"a" + family, leftType, "ax" + family},
      {"a\u200Db", backspace, "a\u200D"},  // between letters a joiner joins nothing
      {"ab", leftLeftBackspace, "ab"},
  };
  for (const Case& c : cases) {
    NameBox box;
    // The text goes in through set() because the constructor would mark it, and the first
    // backspace would then clear everything instead of one shown character.
    box.set(c.start);
    c.keys(box);
    EXPECT_EQ(box.text(), c.text) << c.start;
  }
}

}  // namespace
