/*
 * Compares the exact wide strings the display functions return: which bytes become \xNN, which
 * characters join, and where a text is cut to fit its columns. The fixture supplies a UTF-8
 * locale, because displayText decodes with mbrtowc and asks iswprint and wcwidth, and all three
 * follow the current locale. Only the test of labelText switches to another locale. The functions
 * that shorten or wrap take text that is already wide, so those tests pass literals straight in.
 */
#include "file_dialog/display_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/escaped_classes.h"
#include "tests/support/scoped_locale.h"

namespace {

class DisplayText : public Utf8LocaleTest<> {};

TEST_F(DisplayText, ShowsCharactersAndEscapesEverythingElse) {
  EXPECT_EQ(displayText("plain.bin"), L"plain.bin");
  EXPECT_EQ(displayText("\xE3\x81\x82.bin"), L"\u3042.bin");
  EXPECT_EQ(displayText("bad\xFF\xFEname"), L"bad\\xFF\\xFEname");
  // E3 81 begins a three-byte character. mbrtowc reports it as incomplete with a value larger than
  // the bytes left, so E3 is escaped alone, and then 81 fails as a stray continuation byte.
  EXPECT_EQ(displayText("cut\xE3\x81"), L"cut\\xE3\\x81");
  // Both controls decode well and are stopped by iswprint. The [2J stays as plain text, since
  // without a real ESC it is no sequence.
  EXPECT_EQ(displayText("bell\a\x1B[2J"), L"bell\\x07\\x1B[2J");
}

TEST_F(DisplayText, EscapesInvisibleAndDirectionChangingCharactersWhole) {
  EXPECT_EQ(displayText("a\xE2\x80\x8B.txt"), L"a\\xE2\\x80\\x8B.txt");
  EXPECT_EQ(displayText("x\xE2\x80\xAEgpj.exe"), L"x\\xE2\\x80\\xAEgpj.exe");
  // U+009B is a control character of two bytes in UTF-8. It decodes as one character, so both
  // bytes are escaped together.
  EXPECT_EQ(displayText("c1\xC2\x9B"), L"c1\\xC2\\x9B");
  // The literal is split because b is a hex digit: in one piece, \xBF would read on into "bom".
  EXPECT_EQ(displayText("\xEF\xBB\xBF" "bom"), L"\\xEF\\xBB\\xBFbom");
}

TEST_F(DisplayText, MarksShowJoinedToTheirBase) {
  EXPECT_EQ(displayText("\u304B\u3099\u30CF\u309A.txt"), L"\u304C\u30D1.txt");
  // Joining repeats on the last output character: U+1112 and U+1161 give U+D558, which then takes
  // U+11AB to give U+D55C.
  EXPECT_EQ(displayText("\u1112\u1161\u11AB"), L"\uD55C");
  EXPECT_EQ(displayText("x\u0301"), L"x\u0301") << "a mark with no joined form stays";
  EXPECT_EQ(displayText("\x1B\u3099"), L"\\x1B\u3099") << "never joined to an escape";
}

// Names that differ look different: blanks at the ends show, and a
// backslash is doubled, so no name passes for the escape of another.
TEST_F(DisplayText, NamesThatLookAlikeAreToldApart) {
  struct Case {
    const char* bytes;
    const wchar_t* shown;
  };
  // For the lone blank, the leading and the trailing condition both hold, yet one pass of the loop
  // escapes it once.
  for (const Case& c : {Case{"trailing.bin ", L"trailing.bin\\x20"},
                        Case{" leading.bin", L"\\x20leading.bin"},
                        Case{"  two ", L"\\x20\\x20two\\x20"},
                        Case{"in the middle", L"in the middle"},
                        Case{" ", L"\\x20"},
                        Case{"\\x1B.bin", L"\\\\x1B.bin"},
                        Case{"\x1B.bin", L"\\x1B.bin"},
                        Case{"back\\slash", L"back\\\\slash"}}) {
    EXPECT_EQ(displayText(c.bytes), c.shown) << c.bytes;
  }
  // Where a cursor between the characters shows.
  std::size_t at = 0;
  // Byte 2 is the b, shown after two characters. Byte 4 is the end of the input, so the mark lands
  // after "a b" and the four characters of \x20, at 7.
  EXPECT_EQ(displayText("a b ", 2, at), L"a b\\x20");
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(displayText("a b ", 4, at), L"a b\\x20");
  EXPECT_EQ(at, 7u) << "after the escaped blank";
  EXPECT_EQ(displayText(" \\", 1, at), L"\\x20\\\\");
  EXPECT_EQ(at, 4u);
  // The base and its mark take three bytes each, so byte 6 is the x; the two show as one
  // character, which puts the x at index 1.
  EXPECT_EQ(displayText("\u304B\u3099x", 6, at), L"\u304Cx");
  EXPECT_EQ(at, 1u) << "after the joined character";
}

TEST_F(DisplayText, AJoinerInsideAnEmojiShowsAsPartOfIt) {
  EXPECT_EQ(displayText("\U0001F468\u200D\U0001F469"), L"\U0001F468\u200D\U0001F469");
  // The character before the joiner is U+FE0F, not the heart, so joinsPictographs has to accept a
  // variation selector on its left.
  EXPECT_EQ(displayText("\u2764\uFE0F\u200D\U0001F525"), L"\u2764\uFE0F\u200D\U0001F525");
  EXPECT_EQ(displayText("a\u200Db"), L"a\\xE2\\x80\\x8Db") << "between letters it hides";
  // With nothing after the joiner the look-ahead yields 0, and the joiner is escaped like any
  // other hidden character.
  EXPECT_EQ(displayText("\U0001F468\u200D"), L"\U0001F468\\xE2\\x80\\x8D");
}

TEST_F(DisplayText, LongTextsWrapByColumns) {
  EXPECT_EQ(wrapToColumns(L"abcdefg", 3), (std::vector<std::wstring>{L"abc", L"def", L"g"}));
  // The a and one wide character fill 1 + 2 = 3 columns; the next would need 5 and starts a new
  // row.
  EXPECT_EQ(wrapToColumns(L"a\u3042\u3044", 3), (std::vector<std::wstring>{L"a\u3042", L"\u3044"}));
  EXPECT_EQ(wrapToColumns(L"abc\u0301d", 3), (std::vector<std::wstring>{L"abc\u0301", L"d"}))
      << "a mark stays with its base";
  // The result starts with one empty row, so a caller gets a row even for an empty text.
  EXPECT_EQ(wrapToColumns(L"", 3), (std::vector<std::wstring>{L""}));
}

TEST_F(DisplayText, OwnTextsAreReadInTheConsoleCharsetWhateverTheLocale) {
  std::string title = "変換するファイルを指定";  // in the console charset of this build
  EXPECT_EQ(labelText(title), L"変換するファイルを指定");
  const ScopedLocale plain("C");
  // The C locale cannot show them: escaped, never raw bytes.
  std::wstring shown = labelText(title);
  // Only the start is compared, because the digits that follow depend on the console charset of
  // the build.
  EXPECT_EQ(shown.substr(0, 2), L"\\x");
  EXPECT_EQ(labelText("ALL FORMAT (*.*)"), L"ALL FORMAT (*.*)");
}

TEST_F(DisplayText, LocationsAreShortenedFromTheLeft) {
  EXPECT_EQ(fitFromLeft(L"/short", 10), L"/short");
  // One column goes to the ellipsis and the last 11 hold "ath/current".
  EXPECT_EQ(fitFromLeft(L"/very/long/path/current", 12), L"\u2026ath/current");
  // Three columns remain after the ellipsis. One wide character takes two and a second would need
  // four, so the result is 3 columns wide, not 4.
  EXPECT_EQ(fitFromLeft(L"/a/\u3042\u3044", 4), L"\u2026\u3044");
  EXPECT_EQ(fitFromLeft(L"/abc", 0), L"");
}

TEST_F(DisplayText, MeasuresAndShortensByColumns) {
  EXPECT_EQ(displayWidth(L"ab"), 2);
  EXPECT_EQ(displayWidth(L"\u3042\u3044"), 4);
  EXPECT_EQ(fitToColumns(L"short", 10), L"short");
  EXPECT_EQ(fitToColumns(L"abcdefghij", 5), L"abcd\u2026");
  EXPECT_EQ(fitToColumns(L"\u3042\u3044\u3046", 5), L"\u3042\u3044\u2026");
  // Three columns remain for text, so the second wide character is dropped whole rather than cut
  // in half.
  EXPECT_EQ(fitToColumns(L"\u3042\u3044\u3046", 4), L"\u3042\u2026");
  EXPECT_EQ(tailInColumns(L"abcdef", 3), L"def");
  // The walk from the end stops at the first character that does not fit. The a would fit in the
  // spare column, but taking it would leave a gap in the text.
  EXPECT_EQ(tailInColumns(L"a\u3042\u3044", 3), L"\u3044");
}

// The name box keeps its cursor in view and marks each end it hides.
TEST_F(DisplayText, NameBoxWindowMarksHiddenText) {
  struct Case {
    const wchar_t* text;
    std::size_t cursor;
    int columns;
    const wchar_t* shown;
    int cursorColumn;
  };
  // With cursor 5 in 6 columns, two ellipses and the cursor's cell leave 3 columns for "cde", so
  // the cursor lands at 1 + 3 = 4. With the wide text and cursor 2, that cell takes two columns
  // and leaves 2 for one character, which puts the cursor at 3.
  const Case cases[] = {
      {L"short", 5, 10, L"short", 5},                          // all of it, cursor after
      {L"abcdefghij", 10, 10, L"\u2026cdefghij", 9},            // no room for the cursor
      {L"abcdefghij", 0, 6, L"abcde\u2026", 0},                 // the end hidden
      {L"abcdefghij", 4, 6, L"abcde\u2026", 4},
      {L"abcdefghij", 5, 6, L"\u2026cdef\u2026", 4},             // both ends hidden
      {L"abcdefghij", 9, 6, L"\u2026fghij", 5},                 // the last character under it
      {L"abcdefghij", 10, 6, L"\u2026ghij", 5},                 // after the end
      {L"\u3042\u3044\u3046\u3048", 2, 6, L"\u2026\u3044\u3046\u2026", 3},  // wide ones
      {L"\u3042\u3044\u3046\u3048", 4, 6, L"\u2026\u3046\u3048", 5},
      {L"abcdef", 6, 2, L"f", 1},                               // too narrow for marks
  };
  for (const Case& c : cases) {
    int column = -1;
    std::wstring shown = windowAround(c.text, c.cursor, c.columns, column);
    EXPECT_EQ(shown, c.shown) << c.cursor << " in " << c.columns;
    EXPECT_EQ(column, c.cursorColumn) << c.cursor << " in " << c.columns;
    EXPECT_LE(displayWidth(shown), c.columns);
    EXPECT_LT(column, c.columns) << "the cursor's cell is in the box";
  }
}

// The dialog's list shows each class of characters that must not show
// escaped, from its first member to its last.
TEST_F(DisplayText, EscapesEachClassFromItsFirstMemberToItsLast) {
  for (const EscapedClass& c : escapedClasses()) {
    for (char32_t member : {c.first, c.last}) {
      std::string bytes = utf8Of(member);
      std::string shown = escapedBytes(bytes);
      // The letters keep the member away from both ends, where a blank would be escaped for being
      // at the end.
      EXPECT_EQ(displayText("a" + bytes + "b"), L"a" + std::wstring(shown.begin(), shown.end()) + L"b")
          << c.what << " " << std::hex << static_cast<unsigned>(member);
    }
  }
}

}  // namespace
