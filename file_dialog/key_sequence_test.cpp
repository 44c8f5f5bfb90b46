/*
 * Checks how decodeKey cuts raw terminal bytes into keys. Each test hands it a byte string and
 * compares the key and, nearly throughout, the number of bytes taken, because whatever lies past
 * that length belongs to the next key. One table covers single sequences, complete or still
 * awaited; further tests cover pastes, described keys, the forms of several terminal families with
 * their modifiers, and the limits of the two mouse encodings. The tests share no state beyond the
 * locale, which matters where bytes above ASCII have to form characters.
 */
#include "file_dialog/key_sequence.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/printed_bytes.h"
#include "tests/support/scoped_locale.h"

namespace {

struct SequenceCase {
  const char* bytes;
  bool complete;        ///< nothing more came in time
  const char* what;
  // With false here, key and length keep their defaults and are not compared.
  bool decoded = true;  ///< false: more bytes are awaited
  KeyPress key{};
  std::size_t length = 0;
};

void PrintTo(const SequenceCase& c, std::ostream* out) {
  *out << c.what << " " << quotedBytes(c.bytes);
}

KeyPress key(NamedKey name) { return KeyPress::of(name); }
KeyPress typed(wchar_t c) { return KeyPress::typed(c); }
// Takes the row before the column, the reverse of their order in the terminal's reports, and both
// count from 0.
KeyPress mouse(MouseReport::Button button, bool pressed, int row, int column) {
  MouseReport report;
  report.button = button;
  report.pressed = pressed;
  report.row = row;
  report.column = column;
  return KeyPress::reported(report);
}
SequenceCase awaits(const char* bytes, const char* what) { return {bytes, false, what, false}; }

// decodeKey reads characters with mbrtowc, which goes by the current locale, so the cases with
// three-byte characters hold only under UTF-8.
class KeySequence : public Utf8LocaleTest<testing::TestWithParam<SequenceCase>> {};

TEST_P(KeySequence, IsTakenWhole) {
  const SequenceCase& c = GetParam();
  // The bytes become a string_view up to the first zero byte, so a case in this table cannot
  // contain one. No described keys are passed, which leaves the decoder to its built-in forms.
  std::optional<DecodedKey> decoded = decodeKey(c.bytes, c.complete);
  // This has to be an ASSERT: it leaves the test on a mismatch, before an empty result could be
  // dereferenced or a key compared with the defaults of a case that awaits more.
  ASSERT_EQ(decoded.has_value(), c.decoded) << c.what;
  if (!decoded) return;
  EXPECT_EQ(decoded->length, c.length) << c.what;
  // KeyPress has no equality operator, so its fields are compared one by one. Its text is left out
  // because no case here decodes to a paste; a new field needs a line of its own.
  EXPECT_EQ(decoded->key.named, c.key.named) << c.what;
  EXPECT_EQ(decoded->key.name, c.key.name) << c.what;
  EXPECT_EQ(decoded->key.character, c.key.character) << c.what;
  EXPECT_EQ(decoded->key.mouse.button, c.key.mouse.button) << c.what;
  EXPECT_EQ(decoded->key.mouse.pressed, c.key.mouse.pressed) << c.what;
  EXPECT_EQ(decoded->key.mouse.row, c.key.mouse.row) << c.what;
  EXPECT_EQ(decoded->key.mouse.column, c.key.mouse.column) << c.what;
}

using B = MouseReport::Button;
// A hex escape in a literal runs on over every hex digit that follows, so literals such as "\x1B"
// "b" are split to keep the letter out of the escape. In the normal mouse report each value is a
// byte less 32: in the click ending in space, & and ', the space gives button 0, & (38) gives
// column 6 and ' (39) gives row 7, which are column 5 and row 6 counted from 0. In the wheel case,
// a (97) gives 65, the wheel bit 64 plus 1 for down.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeySequence,
    testing::Values(
        SequenceCase{"a", false, "a letter", true, typed(L'a'), 1},
        SequenceCase{"ab", false, "one character at a time", true, typed(L'a'), 1},
        SequenceCase{"\xE6\x97\xA5", false, "a three-byte character", true, typed(L'\u65E5'), 3},
        awaits("\xE6\x97", "half a character"),
        SequenceCase{"\xE6\x97", true, "half a character, no more", true, key(NamedKey::Other), 1},
        SequenceCase{"\xFF" "a", false, "a byte that starts nothing", true, key(NamedKey::Other), 1},
        SequenceCase{"\r", false, "Return", true, typed(L'\r'), 1},
        SequenceCase{"\x7F", false, "DEL", true, typed(L'\x7F'), 1},
        awaits("", "nothing yet"),
        awaits("\x1B", "ESC, the rest may follow"),
        SequenceCase{"\x1B", true, "a lone ESC is Esc", true, typed(L'\x1B'), 1},
        SequenceCase{"\x1B\x1B", true, "Esc twice", true, typed(L'\x1B'), 1},
        SequenceCase{"\x1Bx", false, "Alt+x", true, key(NamedKey::Other), 2},
        SequenceCase{"\x1B\xE6\x97\xA5", false, "Alt with a wide character", true,
                     key(NamedKey::Other), 4},
        SequenceCase{"\x1B\r", false, "Alt+Return", true, key(NamedKey::Other), 2},
        SequenceCase{"\x1B\x1B[A", false, "Alt+Up", true, key(NamedKey::Other), 4},
        SequenceCase{"\x1B[A", false, "Up", true, key(NamedKey::Up), 3},
        SequenceCase{"\x1BOA", false, "Up in keypad mode", true, key(NamedKey::Up), 3},
        SequenceCase{"\x1B[Bx", false, "Down, then a letter", true, key(NamedKey::Down), 3},
        SequenceCase{"\x1B[1;5D", false, "Ctrl+Left", true, key(NamedKey::WordLeft), 6},
        SequenceCase{"\x1B[1;5C", false, "Ctrl+Right", true, key(NamedKey::WordRight), 6},
        SequenceCase{"\x1B[1;3D", false, "Alt+Left", true, key(NamedKey::WordLeft), 6},
        SequenceCase{"\x1B[1;2D", false, "Shift+Left", true, key(NamedKey::Left), 6},
        SequenceCase{"\x1BOd", false, "rxvt Ctrl+Left", true, key(NamedKey::WordLeft), 3},
        SequenceCase{"\x1B[H", false, "Home (xterm)", true, key(NamedKey::Home), 3},
        SequenceCase{"\x1BOF", false, "End (keypad mode)", true, key(NamedKey::End), 3},
        SequenceCase{"\x1B[1~", false, "Home (screen, tmux)", true, key(NamedKey::Home), 4},
        SequenceCase{"\x1B[4~", false, "End (screen, tmux)", true, key(NamedKey::End), 4},
        SequenceCase{"\x1B[7~", false, "Home (rxvt)", true, key(NamedKey::Home), 4},
        SequenceCase{"\x1B[8~", false, "End (rxvt)", true, key(NamedKey::End), 4},
        SequenceCase{"\x1B[3~", false, "Delete", true, key(NamedKey::Delete), 4},
        SequenceCase{"\x1B[3;5~", false, "Ctrl+Delete", true, key(NamedKey::Delete), 6},
        SequenceCase{"\x1B[5~", false, "Page Up", true, key(NamedKey::PageUp), 4},
        SequenceCase{"\x1B[6~", false, "Page Down", true, key(NamedKey::PageDown), 4},
        SequenceCase{"\x1B[Z", false, "Shift+Tab", true, key(NamedKey::BackTab), 3},
        SequenceCase{"\x1BOM", false, "keypad Enter", true, key(NamedKey::Enter), 3},
        SequenceCase{"\x1B[15~", false, "F5", true, key(NamedKey::F5), 5},
        SequenceCase{"\x1B[[E", false, "F5 (Linux console)", true, key(NamedKey::F5), 4},
        SequenceCase{"\x1B" "b", false, "Alt+B", true, key(NamedKey::WordLeft), 2},
        SequenceCase{"\x1B" "f", false, "Alt+F", true, key(NamedKey::WordRight), 2},
        SequenceCase{"\x1B[24;2~", false, "Shift+F12", true, key(NamedKey::Other), 7},
        SequenceCase{"\x1BOP", false, "F1", true, key(NamedKey::Other), 3},
        SequenceCase{"\x1B[[A", false, "F1 (Linux console)", true, key(NamedKey::Other), 4},
        SequenceCase{"\x1B[2~", false, "Insert", true, key(NamedKey::Other), 4},
        SequenceCase{"\x1B[?1;2c", false, "a terminal's reply", true, key(NamedKey::Other), 7},
        awaits("\x1B[200~", "start of a paste, its end to come"),
        awaits("\x1B[200~a\tb\x1B[201", "a paste, its end half arrived"),
        SequenceCase{"\x1B[201~", false, "end of a paste never begun", true,
                     key(NamedKey::Other), 6},
        SequenceCase{"\x1B[<0;300;2M", false, "SGR click past column 223", true,
                     mouse(B::Left, true, 1, 299), 11},
        awaits("\x1B[", "CSI, the rest may follow"),
        awaits("\x1B[1;5", "Ctrl+Left, half arrived"),
        awaits("\x1BO", "SS3, the rest may follow"),
        SequenceCase{"\x1B[1;5", true, "a sequence cut short", true, key(NamedKey::Other), 5},
        SequenceCase{"\x1B[1\r", false, "a sequence broken off", true, key(NamedKey::Other), 3},
        SequenceCase{"\x1B[<0;5;6M", false, "SGR click", true, mouse(B::Left, true, 5, 4), 9},
        SequenceCase{"\x1B[<0;5;6m", false, "SGR release", true, mouse(B::Left, false, 5, 4), 9},
        SequenceCase{"\x1B[<64;1;1M", false, "SGR wheel up", true, mouse(B::WheelUp, true, 0, 0),
                     10},
        SequenceCase{"\x1B[<65;10;20M", false, "SGR wheel down", true,
                     mouse(B::WheelDown, true, 19, 9), 12},
        SequenceCase{"\x1B[<32;5;6M", false, "SGR drag", true, key(NamedKey::Other), 10},
        SequenceCase{"\x1B[M &'", false, "normal click", true, mouse(B::Left, true, 6, 5), 6},
        SequenceCase{"\x1B[M#&'", false, "normal release", true, mouse(B::Other, false, 6, 5), 6},
        SequenceCase{"\x1B[Ma!!", false, "normal wheel down", true,
                     mouse(B::WheelDown, true, 0, 0), 6},
        awaits("\x1B[M &", "normal click, half arrived")));

// A paste is one key holding every byte between its marks, as it came: its
// controls, escape sequences, line ends and bytes that form no character.
TEST(KeySequence, APasteIsOneKeyHoldingWhatCame) {
  // Under UTF-8 the byte 0xFF starts no character, so finding it in the pasted text shows that a
  // paste is copied without being decoded.
  const ScopedLocale utf8(kUtf8Locale);
  if (!utf8.isSet()) GTEST_SKIP() << utf8.missing();
  struct Case {
    std::string bytes;
    bool complete;
    std::string text;
    // Counts the marks, 6 bytes each, and the text between them. The first case is 6 + 12 + 6 =
    // 24; in the second the x after the end mark is left out, giving 6 + 9 + 6 = 21; the one cut
    // short has no end mark, giving 6 + 6 = 12.
    std::size_t length;
  };
  const std::string start = "\x1B[200~", end = "\x1B[201~";
  const Case cases[] = {
      {start + "tab\there.bin" + end, false, "tab\there.bin", 24},
      {start + "a\x1B[31mb\r\n" + end + "x", false, "a\x1B[31mb\r\n", 21},
      {start + "\x1B" + end, false, "\x1B", 13},
      {start + "\xE6\x97\xA5\xFF" + end, false, "\xE6\x97\xA5\xFF", 16},
      {start + end, false, "", 12},
      {start + "cut sh", true, "cut sh", 12},  // its end never came
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quotedBytes(c.bytes));
    // One flag serves twice. A paste without its end is the one case that needs complete set to be
    // decoded at all, and also the one that startsUnfinishedPaste must report.
    EXPECT_EQ(startsUnfinishedPaste(c.bytes), c.complete);
    std::optional<DecodedKey> decoded = decodeKey(c.bytes, c.complete);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->key.name, NamedKey::Paste);
    EXPECT_EQ(decoded->key.text, c.text);
    EXPECT_EQ(decoded->length, c.length);
  }
}

TEST(KeySequence, DescribedKeysComeFirstAndTheirPrefixesWait) {
  // The first entry contradicts the built-in meaning on purpose: ESC [ 1 ~ would otherwise be
  // Home, so getting End proves that the description wins.
  std::vector<DescribedKey> described = {{"\x1B[1~", NamedKey::End}, {"\x1BXyz", NamedKey::Up}};
  std::optional<DecodedKey> end = decodeKey("\x1B[1~", false, described);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->key.name, NamedKey::End);
  // Without the description, ESC X would be taken at once as Alt with a character, 2 bytes long,
  // and the y would be left over as typed text. Because a longer described key may still come, the
  // decoder has to wait.
  EXPECT_FALSE(decodeKey("\x1BXy", false, described).has_value());
  std::optional<DecodedKey> up = decodeKey("\x1BXyz", false, described);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->key.name, NamedKey::Up);
  EXPECT_EQ(up->length, 4u);
}

// The bytes are a std::string because many forms are put together at run time from a modifier or a
// final byte.
struct Form {
  const char* family;
  std::string bytes;
  NamedKey key;
};

/// Every form of the keys the dialog knows in each family of terminals, and
/// the keys of theirs it has no use for, with every modifier each family
/// encodes: xterm and its keypad mode (modifiers as ";2" to ";8"), the
/// VT220-style forms of screen, tmux and the Linux console, and rxvt (Shift,
/// Ctrl and both as the final byte "$", "^" and "@", lower-case letters for
/// the arrows).
std::vector<Form> everyForm() {
  using K = NamedKey;
  // The same letter can mean different keys after the two introducers: ESC [ c is a plain Right,
  // while ESC O c moves by a word. The modifier also sits elsewhere: after ESC O it is the last
  // number, as in ESC O 5 C, and after ESC [ it is the second, as in ESC [ 1 ; 5 C.
  std::vector<Form> forms = {
      {"xterm", "\x1B[A", K::Up}, {"xterm", "\x1B[B", K::Down},
      {"xterm", "\x1B[C", K::Right}, {"xterm", "\x1B[D", K::Left},
      {"xterm", "\x1B[H", K::Home}, {"xterm", "\x1B[F", K::End},
      {"xterm", "\x1B[3~", K::Delete}, {"xterm", "\x1B[5~", K::PageUp},
      {"xterm", "\x1B[6~", K::PageDown}, {"xterm", "\x1B[Z", K::BackTab},
      {"xterm", "\x1B[2~", K::Other}, {"xterm", "\x1B[15~", K::F5},
      {"xterm", "\x1B[24~", K::Other},
      {"xterm keypad", "\x1BOA", K::Up}, {"xterm keypad", "\x1BOB", K::Down},
      {"xterm keypad", "\x1BOC", K::Right}, {"xterm keypad", "\x1BOD", K::Left},
      {"xterm keypad", "\x1BOH", K::Home}, {"xterm keypad", "\x1BOF", K::End},
      {"xterm keypad", "\x1BOM", K::Enter}, {"xterm keypad", "\x1BOP", K::Other},
      {"xterm keypad", "\x1BOS", K::Other},
      {"old xterm", "\x1BO2A", K::Up}, {"old xterm", "\x1BO5C", K::WordRight},
      {"old xterm", "\x1BO5D", K::WordLeft}, {"old xterm", "\x1BO2D", K::Left},
      {"VT220, screen, tmux, Linux", "\x1B[1~", K::Home},
      {"VT220, screen, tmux, Linux", "\x1B[4~", K::End},
      {"Linux console", "\x1B[[A", K::Other}, {"Linux console", "\x1B[[E", K::F5},
      {"rxvt", "\x1B[7~", K::Home}, {"rxvt", "\x1B[8~", K::End},
      {"rxvt", "\x1B[11~", K::Other},
      {"rxvt", "\x1B[a", K::Up}, {"rxvt", "\x1B[b", K::Down},
      {"rxvt", "\x1B[c", K::Right}, {"rxvt", "\x1B[d", K::Left},
      {"rxvt", "\x1BOa", K::Up}, {"rxvt", "\x1BOb", K::Down},
      {"rxvt", "\x1BOc", K::WordRight}, {"rxvt", "\x1BOd", K::WordLeft},
  };
  // xterm sends 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so 2 to 8 covers each combination of
  // the three.
  for (int modifier = 2; modifier <= 8; ++modifier) {
    std::string m = std::to_string(modifier);
    // Repeats the rule of movesByWord, which is local to key_sequence.cpp and cannot be called
    // from here, so a change to one needs the same change to the other. Adding Shift, as in 4, 6
    // and 8, gives the plain arrow.
    bool byWord = modifier == 3 || modifier == 5 || modifier == 7;
    // F5 is a key of the dialog only without a modifier: ESC [ 15 ; 2 ~ carries a second number
    // and must come out as Other, unlike Delete or Page Up, which ignore the modifier.
    for (Form form : {Form{"", "\x1B[1;" + m + "A", K::Up}, Form{"", "\x1B[1;" + m + "B", K::Down},
                      Form{"", "\x1B[1;" + m + "C", byWord ? K::WordRight : K::Right},
                      Form{"", "\x1B[1;" + m + "D", byWord ? K::WordLeft : K::Left},
                      Form{"", "\x1B[1;" + m + "H", K::Home}, Form{"", "\x1B[1;" + m + "F", K::End},
                      Form{"", "\x1B[3;" + m + "~", K::Delete},
                      Form{"", "\x1B[5;" + m + "~", K::PageUp},
                      Form{"", "\x1B[6;" + m + "~", K::PageDown},
                      Form{"", "\x1B[1;" + m + "P", K::Other},
                      Form{"", "\x1B[15;" + m + "~", K::Other}}) {
      form.family = "xterm with a modifier";
      forms.push_back(form);
    }
  }
  // Of the three, "$" is the awkward one: it lies in the range of intermediate bytes, which
  // normally announce a final byte still to come, while "^" and "@" are ordinary final bytes.
  for (const char* final : {"$", "^", "@"}) {
    for (Form form : {Form{"", std::string("\x1B[7") + final, K::Home},
                      Form{"", std::string("\x1B[8") + final, K::End},
                      Form{"", std::string("\x1B[3") + final, K::Delete},
                      Form{"", std::string("\x1B[5") + final, K::PageUp},
                      Form{"", std::string("\x1B[6") + final, K::PageDown},
                      Form{"", std::string("\x1B[2") + final, K::Other},
                      Form{"", std::string("\x1B[23") + final, K::Other}}) {
      form.family = "rxvt with a modifier";
      forms.push_back(form);
    }
  }
  return forms;
}

// Each form is taken whole as its key, whether it arrives alone, with
// nothing more to come, or with a key typed after it in the same read.
TEST(KeySequence, EveryFormOfEachTerminalFamilyIsItsKeyAndLeavesTheNextKey) {
  for (const Form& form : everyForm()) {
    SCOPED_TRACE(std::string(form.family) + " " + quotedBytes(form.bytes));
    // What follows must not change the result. If the decoder read "$" as an intermediate byte,
    // ESC [ 7 $ with an x behind it would become one unknown sequence of 5 bytes and swallow the
    // x.
    for (const std::string& pending : {form.bytes, form.bytes + "x", form.bytes + "\x1B[A"}) {
      // A whole form must neither wait for more when complete is false nor be cut differently when
      // it is true.
      for (bool complete : {false, true}) {
        std::optional<DecodedKey> decoded = decodeKey(pending, complete);
        // EXPECT with a continue, rather than ASSERT, lets the remaining forms run after one
        // fails, so a single run lists every form that broke.
        EXPECT_TRUE(decoded.has_value()) << quotedBytes(pending) << " complete " << complete;
        if (!decoded) continue;
        EXPECT_TRUE(decoded->key.named) << quotedBytes(pending);
        EXPECT_EQ(static_cast<int>(decoded->key.name), static_cast<int>(form.key))
            << quotedBytes(pending);
        EXPECT_EQ(decoded->length, form.bytes.size()) << quotedBytes(pending);
      }
    }
  }
}

// Mouse reports at the edges of what each encoding carries: the first and
// the last position of the normal form (a byte each, 33 to 255), positions
// past it in the SGR form, and the modifier bits both add to the button.
TEST(KeySequence, MouseReportsAtTheEdgesOfEachEncoding) {
  using B = MouseReport::Button;
  struct Report {
    std::string bytes;
    // False where the report must be taken whole but come out as Other; the fields after it are
    // then not compared.
    bool isMouse;
    B button;
    bool pressed;
    int row, column;
  };
  // The bytes run button, column, row, while the expected values run row, column. The lowest byte,
  // ! (33), gives 33 - 32 - 1 = 0 and the highest, 255, gives 222, which works only if the byte is
  // read as unsigned. Modifier bits must not disturb the button: 0 (48) gives 16, whose low two
  // bits are 0 for Left, and 28 is 4 + 8 + 16, again Left. Bit 32 marks motion, so @ (64) gives 32
  // and is no click. SGR positions start at 1, so a 0 makes the report invalid.
  for (const Report& r : {
           Report{"\x1B[M !!", true, B::Left, true, 0, 0},
           Report{"\x1B[M \xFF\xFF", true, B::Left, true, 222, 222},
           Report{"\x1B[M!!\xFF", true, B::Middle, true, 222, 0},
           Report{"\x1B[M\"\xFF!", true, B::Right, true, 0, 222},
           Report{"\x1B[M#!!", true, B::Other, false, 0, 0},
           Report{"\x1B[M0!!", true, B::Left, true, 0, 0},  // with Ctrl
           Report{"\x1B[M`!!", true, B::WheelUp, true, 0, 0},
           Report{"\x1B[Ma!!", true, B::WheelDown, true, 0, 0},
           Report{"\x1B[M@!!", false, B::Other, false, 0, 0},  // moved, button held
           Report{"\x1B[<0;1;1M", true, B::Left, true, 0, 0},
           Report{"\x1B[<0;1000;2000M", true, B::Left, true, 1999, 999},
           Report{"\x1B[<2;1;1m", true, B::Right, false, 0, 0},
           Report{"\x1B[<28;3;4M", true, B::Left, true, 3, 2},  // Shift, Alt and Ctrl
           Report{"\x1B[<65;3;4M", true, B::WheelDown, true, 3, 2},
           Report{"\x1B[<0;0;1M", false, B::Other, false, 0, 0},
           Report{"\x1B[<0;1;0M", false, B::Other, false, 0, 0},
       }) {
    SCOPED_TRACE(quotedBytes(r.bytes));
    // The x behind each report would be counted in the length if the decoder ran past the report's
    // end.
    std::optional<DecodedKey> decoded = decodeKey(r.bytes + "x", false);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->length, r.bytes.size());
    ASSERT_EQ(decoded->key.name == NamedKey::Mouse, r.isMouse);
    if (!r.isMouse) continue;
    EXPECT_EQ(static_cast<int>(decoded->key.mouse.button), static_cast<int>(r.button));
    EXPECT_EQ(decoded->key.mouse.pressed, r.pressed);
    EXPECT_EQ(decoded->key.mouse.row, r.row);
    EXPECT_EQ(decoded->key.mouse.column, r.column);
  }
}

}  // namespace
