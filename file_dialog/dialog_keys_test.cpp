/*
 * Checks the key handling of the file dialog from the table of bindings up to whole sequences of
 * keys. The table cases ask for the action alone; the fixture tests send presses through pressKey
 * to a real browser on a temporary folder and look at selection, focus, name box and choice
 * afterwards. Nothing is drawn, so tests that need a screen fill in the layout by hand. The last
 * test drives typeAhead, which needs no folder, and counts how many keys it takes before one has
 * to wait.
 */
#include "file_dialog/dialog_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <vector>

#include "dialogue/console_dialogue.h"
#include "tests/support/temp_dir.h"

namespace {

// A key, the action it must map to, and a label that names the case in failures.
struct KeyCase {
  KeyPress key;
  DialogAction action;
  const char* what;
};

// Found by googletest through its name and used to print the parameter, so a failure shows the
// label instead of raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.what; }

class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, BindsTheKeyToItsAction) {
  EXPECT_EQ(actionFor(GetParam().key), GetParam().action) << GetParam().what;
}

// Ctrl+L is 'L' minus '@', 76 - 64 = 12, the character a terminal sends for it.
constexpr wchar_t ctrl(char letter) { return static_cast<wchar_t>(letter - '@'); }

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    testing::Values(
        KeyCase{KeyPress::of(NamedKey::Up), DialogAction::Up, "Up"},
        KeyCase{KeyPress::of(NamedKey::PageDown), DialogAction::PageDown, "Page Down"},
        KeyCase{KeyPress::of(NamedKey::Home), DialogAction::Home, "Home"},
        KeyCase{KeyPress::of(NamedKey::Delete), DialogAction::DeleteForward, "Delete"},
        KeyCase{KeyPress::of(NamedKey::BackTab), DialogAction::SwitchFocus, "Shift+Tab"},
        KeyCase{KeyPress::of(NamedKey::Enter), DialogAction::Activate, "keypad Enter"},
        KeyCase{KeyPress::of(NamedKey::Other), DialogAction::Nothing, "an unknown key, a resize"},
        KeyCase{KeyPress::of(NamedKey::WordLeft), DialogAction::WordLeft, "Ctrl+Left"},
        KeyCase{KeyPress::of(NamedKey::WordRight), DialogAction::WordRight, "Ctrl+Right"},
        KeyCase{KeyPress::reported({}), DialogAction::Mouse, "the mouse"},
        KeyCase{KeyPress::typed(ctrl('L')), DialogAction::Redraw, "Ctrl+L"},
        KeyCase{KeyPress::typed(L'\x1B'), DialogAction::Cancel, "Esc"},
        KeyCase{KeyPress::typed(ctrl('C')), DialogAction::Cancel, "Ctrl+C"},
        KeyCase{KeyPress::typed(L'\t'), DialogAction::Complete, "Tab"},
        KeyCase{KeyPress::of(NamedKey::F5), DialogAction::Reread, "F5"},
        KeyCase{KeyPress::typed(ctrl('R')), DialogAction::Reread, "Ctrl+R"},
        KeyCase{KeyPress::typed(ctrl('K')), DialogAction::ClearToEnd, "Ctrl+K"},
        KeyCase{KeyPress::typed(ctrl('B')), DialogAction::CharLeft, "Ctrl+B"},
        KeyCase{KeyPress::typed(ctrl('F')), DialogAction::CharRight, "Ctrl+F"},
        KeyCase{KeyPress::typed(ctrl('D')), DialogAction::DeleteForward, "Ctrl+D"},
        KeyCase{KeyPress::pasted("a\r"), DialogAction::Paste, "a paste"},
        KeyCase{KeyPress::typed(L'\r'), DialogAction::Activate, "Return"},
        KeyCase{KeyPress::typed(L'\n'), DialogAction::Activate, "line feed"},
        KeyCase{KeyPress::typed(L'\x7F'), DialogAction::Backspace, "DEL as Backspace"},
        KeyCase{KeyPress::typed(ctrl('H')), DialogAction::Backspace, "Ctrl+H"},
        KeyCase{KeyPress::typed(ctrl('U')), DialogAction::ClearToStart, "Ctrl+U"},
        KeyCase{KeyPress::typed(ctrl('W')), DialogAction::DeleteWordBackward, "Ctrl+W"},
        KeyCase{KeyPress::typed(ctrl('A')), DialogAction::LineStart, "Ctrl+A"},
        KeyCase{KeyPress::typed(ctrl('E')), DialogAction::LineEnd, "Ctrl+E"},
        KeyCase{KeyPress::typed(ctrl('N')), DialogAction::Down, "Ctrl+N"},
        KeyCase{KeyPress::typed(ctrl('P')), DialogAction::Up, "Ctrl+P"},
        KeyCase{KeyPress::typed(ctrl('G')), DialogAction::Nothing, "an unbound control"},
        KeyCase{KeyPress::typed(L'a'), DialogAction::Type, "a letter"},
        KeyCase{KeyPress::typed(L' '), DialogAction::Type, "a blank"}));

/// The dialog driven by key presses alone, in a directory of its own.
class DialogKeysTest : public testing::Test {
 protected:
  // Fills the folder and hands it back, so that it can run inside the initializer of browser: the
  // files must be there before the browser is built.
  static TempDir& withFiles(TempDir& dir) {
    mkdir(dir.file("sub").c_str(), 0700);
    writeBytes(dir.file("sub/inner.bin"), {1});
    writeBytes(dir.file("data.bin"), {1, 2});
    return dir;
  }
  // Gives the outcome of the last key; those of earlier keys are lost, so a test that cares about
  // one has to end a call with it. A page is 10 rows.
  FileBrowser::Outcome press(std::vector<KeyPress> keys) {
    FileBrowser::Outcome outcome = FileBrowser::Outcome::Stay;
    for (const KeyPress& key : keys) outcome = pressKey(state, key, 10);
    return outcome;
  }
  // Each char becomes one key, which suits ASCII text; a character of several bytes would be split
  // into wrong keys.
  static std::vector<KeyPress> typed(const char* text) {
    std::vector<KeyPress> keys;
    for (; *text; ++text) keys.push_back(KeyPress::typed(static_cast<wchar_t>(*text)));
    return keys;
  }
  // Needs a list with at least one entry, as the index is not checked.
  std::string selectedName() const { return browser.entries()[browser.selected()].name; }
  /// A left click (pressed and released) at `row` of the screen, at `atMs`.
  FileBrowser::Outcome click(int row, std::uint64_t atMs) {
    MouseReport mouse;
    mouse.button = MouseReport::Button::Left;
    mouse.pressed = true;
    mouse.row = row;
    mouse.atMs = atMs;
    FileBrowser::Outcome outcome = press({KeyPress::reported(mouse)});
    mouse.pressed = false;
    // The release is sent while the dialog is still open; after a choice or a cancel it would be a
    // key to a finished dialog, and its Stay would hide the outcome.
    if (outcome == FileBrowser::Outcome::Stay) outcome = press({KeyPress::reported(mouse)});
    return outcome;
  }
  FileBrowser::Outcome wheel(MouseReport::Button button) {
    MouseReport mouse;
    mouse.button = button;
    mouse.pressed = true;
    return press({KeyPress::reported(mouse)});
  }

  // The order of these three matters: members are built from the top, browser needs the filled
  // folder, and state keeps a reference to browser.
  TempDir dir;
  FileBrowser browser{withFiles(dir).path(), fileDialogRequest()};
  DialogState state{browser};
};

TEST_F(DialogKeysTest, ArrowsAndEnterOpenADirectoryAndChooseAFile) {
  // .. sub data.bin
  EXPECT_EQ(press({KeyPress::of(NamedKey::Down)}), FileBrowser::Outcome::Stay);
  // The selection starts on "..", so one Down reaches the folder.
  EXPECT_EQ(selectedName(), "sub");
  press({KeyPress::typed(L'\r')});
  EXPECT_EQ(browser.directory(), dir.file("sub"));
  // The folder was opened with Return as a character and the file is chosen with the named Enter,
  // so both forms of the key are covered.
  ASSERT_EQ(press({KeyPress::of(NamedKey::End), KeyPress::of(NamedKey::Enter)}),
            FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->path, dir.file("sub/inner.bin"));
}

// The box starts with a marked "*.*", which the first character replaces. The name chosen belongs
// to no file in the folder: a new name is accepted too.
TEST_F(DialogKeysTest, TypingReplacesTheMarkedNameAndEnterChoosesIt) {
  ASSERT_EQ(press(typed("new.bin")), FileBrowser::Outcome::Stay);
  EXPECT_EQ(state.focus, Focus::NameBox);
  EXPECT_EQ(browser.nameBox().text(), "new.bin");
  ASSERT_EQ(press({KeyPress::typed(L'\r')}), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->name, "new.bin");
}

TEST_F(DialogKeysTest, HomeAndEndActWhereTheFocusIs) {
  press(typed("abc"));
  // With the focus in the box, Home goes to the start of the name, where the next character shows
  // the cursor to be.
  press({KeyPress::of(NamedKey::Home), KeyPress::typed(L'>')});
  EXPECT_EQ(browser.nameBox().text(), ">abc");
  // Here Tab must hand the focus to the list, since End does not move it and would otherwise go to
  // the end of the name.
  press({KeyPress::typed(L'\t'), KeyPress::of(NamedKey::End)});
  EXPECT_EQ(state.focus, Focus::List);
  EXPECT_EQ(selectedName(), "data.bin");
  EXPECT_EQ(browser.nameBox().text(), "data.bin") << "the box shows what the list highlights";
}

TEST_F(DialogKeysTest, EditingKeysTakeTheFocusToTheNameBox) {
  // Tab moves the focus to the box and leaves its text marked, so the typing that follows replaces
  // it.
  press({KeyPress::typed(L'\t')});
  press(typed("sub/ab cd"));
  // Ctrl+W takes "cd" back to the blank and leaves the blank itself.
  press({KeyPress::typed(ctrl('W'))});
  EXPECT_EQ(browser.nameBox().text(), "sub/ab ");
  // Left steps before the blank, so Backspace removes the "b" and not the blank.
  press({KeyPress::of(NamedKey::Left), KeyPress::of(NamedKey::Backspace)});
  EXPECT_EQ(browser.nameBox().text(), "sub/a ");
  // The cursor still stands before the blank, so clearing to the start leaves just that blank.
  press({KeyPress::typed(ctrl('U'))});
  EXPECT_EQ(browser.nameBox().text(), " ");
  // From the list, they edit the name the box shows for the highlighted file.
  press({KeyPress::of(NamedKey::Down), KeyPress::of(NamedKey::End)});
  ASSERT_EQ(state.focus, Focus::List);
  ASSERT_EQ(browser.nameBox().text(), "data.bin");
  // Ctrl+B puts the cursor before the final "n", and Ctrl+W then removes "data.bi" in one go: a
  // dot does not end a word.
  press({KeyPress::typed(ctrl('B')), KeyPress::typed(ctrl('W'))});
  EXPECT_EQ(state.focus, Focus::NameBox);
  EXPECT_EQ(browser.nameBox().text(), "n");
}

// One candidate on the screen: while the list has the focus, the name box
// names the highlighted file, or on a folder shows the pattern, never a
// name typed before that Enter would not take.
TEST_F(DialogKeysTest, TheNameBoxFollowsTheListWhileItHasTheFocus) {
  writeBytes(dir.file("abc"), {1});
  writeBytes(dir.file("abc.bin"), {1});
  // The browser was built before these two files were written, so it has to read the folder again
  // to list them.
  browser.reread();
  press(typed("abc"));
  ASSERT_EQ(state.focus, Focus::NameBox);
  // Typing "abc" had selected the file of that name, so Down continues from there and not from the
  // top of the list.
  press({KeyPress::of(NamedKey::Down)});  // from abc to abc.bin
  ASSERT_EQ(selectedName(), "abc.bin");
  EXPECT_EQ(browser.nameBox().text(), "abc.bin");
  EXPECT_TRUE(browser.nameBox().marked()) << "typing replaces it";
  // A folder is no file to choose, so the box goes back to the pattern.
  press({KeyPress::of(NamedKey::Home)});  // ".."
  EXPECT_EQ(browser.nameBox().text(), "*.*");
  press({KeyPress::of(NamedKey::Down)});  // "sub"
  EXPECT_EQ(browser.nameBox().text(), "*.*");
  // Back in the box, Enter takes the file the list showed.
  press({KeyPress::of(NamedKey::End), KeyPress::of(NamedKey::BackTab)});
  ASSERT_EQ(state.focus, Focus::NameBox);
  // Switching to the box must keep the name there and its tie to the selected entry, or Enter
  // would take something else than the list showed.
  ASSERT_EQ(browser.nameBoxTarget(), browser.selected()) << "highlighted in the box too";
  ASSERT_EQ(press({KeyPress::typed(L'\r')}), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->name, selectedName());
}

TEST_F(DialogKeysTest, EscAndCtrlCCancelFromEitherPlace) {
  for (wchar_t cancel : {L'\x1B', ctrl('C')}) {
    // A cancel is just reported: the dialog itself is unchanged, so the same one can go on taking
    // keys in this loop.
    EXPECT_EQ(press({KeyPress::typed(cancel)}), FileBrowser::Outcome::NoChoice);
    press(typed("x"));
    EXPECT_EQ(press({KeyPress::typed(cancel)}), FileBrowser::Outcome::NoChoice);
  }
}

TEST_F(DialogKeysTest, WhileTooSmallOnlyCancelActs) {
  // Set by hand, as drawing would do for a small screen. The keys below cover moving, opening,
  // typing, completing and clearing.
  state.layout.tooSmall = true;
  press({KeyPress::of(NamedKey::Down)});
  EXPECT_EQ(press({KeyPress::typed(L'\r')}), FileBrowser::Outcome::Stay);
  EXPECT_EQ(press({KeyPress::of(NamedKey::Enter)}), FileBrowser::Outcome::Stay);
  press(typed("x"));
  press({KeyPress::typed(L'\t'), KeyPress::typed(ctrl('U'))});
  // Folder, selection, name and focus are all as they were at the start, which shows that the
  // dropped keys left nothing behind.
  EXPECT_EQ(browser.directory(), dir.path());
  EXPECT_EQ(browser.selected(), 0u);
  EXPECT_EQ(browser.nameBox().text(), "*.*");
  EXPECT_EQ(state.focus, Focus::List);
  EXPECT_EQ(press({KeyPress::typed(ctrl('C'))}), FileBrowser::Outcome::NoChoice);
  EXPECT_EQ(press({KeyPress::typed(L'\x1B')}), FileBrowser::Outcome::NoChoice);
  state.layout.tooSmall = false;
  press({KeyPress::of(NamedKey::Down)});
  // The selection is at 1 and not 2: the Down pressed while the screen was too small was dropped,
  // not kept for later.
  EXPECT_EQ(browser.selected(), 1u) << "keys act again once it fits";
}

TEST_F(DialogKeysTest, CtrlLeftAndRightMoveByWordInTheNameBox) {
  press(typed("dir/ab cd"));
  // From the end of the name, one step goes to the start of "cd"; the inserted character marks the
  // spot.
  press({KeyPress::of(NamedKey::WordLeft), KeyPress::typed(L'>')});
  EXPECT_EQ(browser.nameBox().text(), "dir/ab >cd");
  // The first step goes back over the ">" just typed, the second to the start of "ab", where the
  // slash ends the word.
  press({KeyPress::of(NamedKey::WordLeft), KeyPress::of(NamedKey::WordLeft),
         KeyPress::typed(L'<')});
  EXPECT_EQ(browser.nameBox().text(), "dir/<ab >cd");
  // From just after the "<", a step right stops at the end of "ab", before the blank.
  press({KeyPress::of(NamedKey::WordRight), KeyPress::typed(L'!')});
  EXPECT_EQ(browser.nameBox().text(), "dir/<ab! >cd");
}

TEST_F(DialogKeysTest, TheListFollowsATypedNameAndEnterTakesTheEntry) {
  writeBytes(dir.file("data-2.bin"), {3});
  // The browser of the fixture was built before data-2.bin was written, so this test makes its
  // own.
  FileBrowser more(dir.path(), fileDialogRequest());  // .. sub data-2.bin data.bin
  DialogState moreState{more};
  // Does what press does, but for the state made here.
  auto pressAll = [&](std::vector<KeyPress> keys) {
    FileBrowser::Outcome outcome = FileBrowser::Outcome::Stay;
    for (const KeyPress& key : keys) outcome = pressKey(moreState, key, 10);
    return outcome;
  };
  auto selected = [&] { return more.entries()[more.selected()].name; };
  // Both data files start with "da"; the first of them in the list is selected.
  pressAll(typed("da"));
  EXPECT_EQ(selected(), "data-2.bin");
  // The text is now "data.", which rules out data-2.bin.
  pressAll(typed("ta."));
  EXPECT_EQ(selected(), "data.bin");
  // Back to "data", both files match again and the selection returns to the first.
  pressAll({KeyPress::of(NamedKey::Backspace)});
  EXPECT_EQ(selected(), "data-2.bin") << "follows edits too";
  // Emptied first, so that "DATA." stands alone in the box.
  pressAll({KeyPress::typed(ctrl('U'))});
  pressAll(typed("DATA."));
  EXPECT_EQ(selected(), "data.bin") << "case is ignored where nothing matches exactly";
  // Enter first completes the name in the box and stays; it takes a second Enter, on the whole
  // name, to choose the file.
  ASSERT_EQ(pressAll({KeyPress::typed(L'\r')}), FileBrowser::Outcome::Stay)
      << "the start of a name is shown whole before it is taken";
  EXPECT_EQ(more.nameBox().text(), "data.bin");
  ASSERT_EQ(pressAll({KeyPress::typed(L'\r')}), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(more.choice()->path, dir.file("data.bin"));
}

TEST_F(DialogKeysTest, TypedStartOfADirectoryOpensIt) {
  // Unlike the start of a file name, the start of a folder name needs a single Enter.
  press(typed("su"));
  EXPECT_EQ(press({KeyPress::typed(L'\r')}), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.directory(), dir.file("sub"));
}

TEST_F(DialogKeysTest, ClickSelectsDoubleClickOpensAndChooses) {
  state.layout = ScreenLayout{.listTop = 3, .listRows = 10, .nameRow = 20};  // .. sub data.bin on rows 3, 4, 5
  // Row 5 is 2 rows below the top of the list, which is entry 2.
  EXPECT_EQ(click(5, 1000), FileBrowser::Outcome::Stay);
  EXPECT_EQ(selectedName(), "data.bin");
  // Just 100 ms after the first click, so time alone would make it a double click; the entry
  // differs.
  EXPECT_EQ(click(4, 1100), FileBrowser::Outcome::Stay) << "another entry: no double click";
  EXPECT_EQ(selectedName(), "sub");
  // 1501 is 401 ms after 1100, one too many. This click then counts as the first of a new pair.
  EXPECT_EQ(click(4, 1100 + kDoubleClickMs + 1), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.directory(), dir.path()) << "too slow for a double click";
  // 1901 is exactly 400 ms after 1501, which is still within the limit, so the folder opens.
  EXPECT_EQ(click(4, 1100 + 2 * kDoubleClickMs + 1), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.directory(), dir.file("sub"));
  // The opened folder lists ".." and inner.bin on rows 3 and 4; row 8 would be entry 5, so the
  // click changes nothing.
  click(8, 3000);  // below the entries
  EXPECT_EQ(selectedName(), "..");
  click(20, 3100);
  EXPECT_EQ(state.focus, Focus::NameBox);
  // Row 4 is now inner.bin; this click takes the focus back from the name box and starts the pair
  // that the next one completes.
  click(4, 4000);
  EXPECT_EQ(state.focus, Focus::List);
  ASSERT_EQ(click(4, 4100), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->path, dir.file("sub/inner.bin"));
}

TEST_F(DialogKeysTest, WheelScrollsTheList) {
  // Twenty files, f10 to f29, make the list much longer than its 5 rows, so that there is room to
  // scroll.
  for (int i = 0; i < 20; ++i) writeBytes(dir.file("f" + std::to_string(10 + i)), {});
  FileBrowser many(dir.path(), fileDialogRequest());
  DialogState manyState{many};
  manyState.layout = ScreenLayout{.listTop = 3, .listRows = 5, .nameRow = 20};
  MouseReport down;
  down.button = MouseReport::Button::WheelDown;
  down.pressed = true;
  pressKey(manyState, KeyPress::reported(down), 5);
  // The view now starts at entry 3. The selection was on entry 0, which has left the view, so it
  // is moved to the first row still shown.
  EXPECT_EQ(many.keepSelectionInView(5), static_cast<std::size_t>(kWheelRows));
  EXPECT_EQ(many.selected(), static_cast<std::size_t>(kWheelRows)) << "kept in view";
  MouseReport up = down;
  up.button = MouseReport::Button::WheelUp;
  pressKey(manyState, KeyPress::reported(up), 5);
  // The first notch up brings the view back to entry 0; the second has nowhere to go and must stop
  // there.
  pressKey(manyState, KeyPress::reported(up), 5);
  EXPECT_EQ(many.keepSelectionInView(5), 0u);
  // Entries 0 to 4 are in view, so the selection on 3 need not move.
  EXPECT_EQ(many.selected(), static_cast<std::size_t>(kWheelRows)) << "still in view";
}

TEST_F(DialogKeysTest, CtrlLAsksForAWholeRedraw) {
  press({KeyPress::typed(ctrl('L'))});
  // The key raises the flag and no more; the screen is for the drawing code to handle.
  EXPECT_TRUE(state.redrawAll);
}

TEST_F(DialogKeysTest, UnboundKeysChangeNothing) {
  // 1 + 30 is 31, the last character before the blank, and Ctrl+G is 7; both fall under the limit
  // of 32 for typed characters.
  press({KeyPress::of(NamedKey::Other), KeyPress::typed(ctrl('G')), KeyPress::typed(L'\x01' + 30)});
  EXPECT_EQ(state.focus, Focus::List);
  EXPECT_EQ(browser.selected(), 0u);
  EXPECT_EQ(browser.nameBox().text(), "*.*");
  // The mark must survive as well, or the next character would be added to the pattern instead of
  // replacing it.
  EXPECT_TRUE(browser.nameBox().marked());
}

}  // namespace

namespace {

TEST_F(DialogKeysTest, LeftAndRightInTheListMoveBetweenFolders) {
  press({KeyPress::of(NamedKey::Down), KeyPress::of(NamedKey::Right)});
  EXPECT_EQ(browser.directory(), dir.file("sub"));
  // End selects inner.bin, which is a file, so Right has nothing to enter.
  press({KeyPress::of(NamedKey::End), KeyPress::of(NamedKey::Right)});
  EXPECT_EQ(browser.directory(), dir.file("sub")) << "a file is not opened";
  EXPECT_FALSE(browser.choice());
  press({KeyPress::of(NamedKey::Left)});
  EXPECT_EQ(browser.directory(), dir.path());
  // Going up selects the folder just left, so Right would lead straight back into it.
  EXPECT_EQ(selectedName(), "sub");
  EXPECT_EQ(state.focus, Focus::List);
}

TEST_F(DialogKeysTest, BackspaceInAnEmptyNameBoxGoesUp) {
  press({KeyPress::of(NamedKey::Down), KeyPress::typed(L'\r')});
  ASSERT_EQ(browser.directory(), dir.file("sub"));
  // After opening the folder the focus is in the list: Tab takes it to the box, and Ctrl+U empties
  // the text shown there.
  press({KeyPress::typed(L'\t'), KeyPress::typed(ctrl('U'))});
  // The box is empty now, so the key that deletes a character goes up a folder instead.
  press({KeyPress::typed(L'\x7F')});
  EXPECT_EQ(browser.directory(), dir.path());
}

TEST_F(DialogKeysTest, TypingFromTheListStartsANewName) {
  press(typed("abc"));
  // In the box, Left just moves the cursor; Down is what takes the focus to the list and replaces
  // the typed name.
  press({KeyPress::of(NamedKey::Left), KeyPress::of(NamedKey::Down)});
  ASSERT_EQ(state.focus, Focus::List);
  press(typed("x"));
  // The name shown from the list is marked, so "x" takes its place and is not inserted into it.
  EXPECT_EQ(browser.nameBox().text(), "x");
}

TEST_F(DialogKeysTest, AFolderOpenedByTypingLeavesTheKeysToTheList) {
  press(typed("sub"));
  press({KeyPress::typed(L'\r')});
  ASSERT_EQ(browser.directory(), dir.file("sub"));
  // The browser asks for the list after opening a folder, and act turns that into a focus change
  // and a plain Stay.
  EXPECT_EQ(state.focus, Focus::List);
  // End would go to the end of the name if the focus were still in the box; selecting the last
  // entry shows that it is not.
  press({KeyPress::of(NamedKey::End)});
  EXPECT_EQ(selectedName(), "inner.bin");
}

// A paste is kept as it came: its controls, escapes and line ends never act
// and are never dropped to join what is left into another name. Only the
// line end a copied line ends with is no part of it.
TEST_F(DialogKeysTest, APasteIsKeptAsItCameAndNeverActs) {
  struct Case {
    std::string pasted;
    std::string kept;  ///< in the name box; empty: the paste is refused
  };
  // The case with NUL gives its length of 8, as a string made from the literal alone would end
  // after "nul".
  const Case cases[] = {
      {"data.bin\r\n", "data.bin"},
      {"data.bin\n\r", "data.bin"},
      {"tab\there.bin", "tab\there.bin"},
      {"data.bin\t", "data.bin\t"},
      {"a\x1B[31mb.bin", "a\x1B[31mb.bin"},
      {"two\nlines\n", "two\nlines"},
      {"\x1B", "\x1B"},  // Esc pasted does not cancel
      {"\x03", "\x03"},  // nor does Ctrl+C
      {"bad\xFF.bin", "bad\xFF.bin"},
      {std::string("nul\0.bin", 8), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pasted));
    // Each case starts from a known name, set directly and not marked, so a paste is added to it
    // rather than replacing it.
    browser.nameBox().set("before");
    state.focus = Focus::NameBox;
    EXPECT_EQ(press({KeyPress::pasted(c.pasted)}), FileBrowser::Outcome::Stay);
    EXPECT_FALSE(browser.choice());
    if (c.kept.empty()) {
      EXPECT_EQ(browser.nameBox().text(), "before") << "a refused paste changes nothing";
      // The message has to name the reason; the rest of its wording is left open.
      EXPECT_NE(browser.message().find("NUL"), std::string::npos) << browser.message();
      continue;
    }
    EXPECT_EQ(browser.nameBox().text(), "before" + c.kept) << "inserted at the cursor";
    // A box built from the same text supplies the expected cursor, so nothing has to be counted by
    // hand for control characters or stray bytes.
    EXPECT_EQ(browser.nameBox().cursor(), NameBox(browser.nameBox().text()).cursor())
        << "after the paste";
  }
  // A pasted name that is there is taken by the next Enter, and only then.
  browser.nameBox().set({});
  // The line end that came with the paste is dropped and chooses nothing; the Return pressed next
  // does.
  press({KeyPress::pasted("data.bin\r")});
  EXPECT_EQ(press({KeyPress::typed(L'\r')}), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->name, "data.bin");
}

TEST_F(DialogKeysTest, ShellKeysEditTheName) {
  press(typed("abc def"));
  // Two steps back from the end put the cursor before "ef", which Ctrl+K then cuts off.
  press({KeyPress::typed(ctrl('B')), KeyPress::typed(ctrl('B')), KeyPress::typed(ctrl('K'))});
  EXPECT_EQ(browser.nameBox().text(), "abc d");
  // Ctrl+A goes to the start, Ctrl+F past the "a", and Ctrl+D deletes the "b" that follows the
  // cursor.
  press({KeyPress::typed(ctrl('A')), KeyPress::typed(ctrl('F')), KeyPress::typed(ctrl('D'))});
  EXPECT_EQ(browser.nameBox().text(), "ac d");
}

// While a folder is read, the keys that only edit what was typed meanwhile
// are taken at once; the rest wait, for the folder they act on.
TEST(TypeAhead, TakesOnlyKeysThatEditWhatWasTyped) {
  struct Case {
    const char* what;
    std::vector<KeyPress> keys;
    std::size_t taken;  ///< how many of the keys are taken before one waits
    // No value means that no text was begun, which differs from text that was typed and then
    // deleted.
    std::optional<std::string> typed;
  };
  // In the longest case the text runs "a b", "a " after Ctrl+W, "a" after Backspace, "ac", empty
  // after Ctrl+U, then "d", with all 8 keys taken.
  const Case cases[] = {
      {"characters", {KeyPress::typed(L'a'), KeyPress::typed(L'.'), KeyPress::typed(L'b')}, 3,
       "a.b"},
      {"a paste, its line end dropped", {KeyPress::pasted("x.bin\r\n")}, 1, "x.bin"},
      {"a paste of a line end alone", {KeyPress::pasted("\n")}, 1, std::nullopt},
      {"a paste holding NUL waits to be refused", {KeyPress::pasted(std::string("a\0b", 3))},
       0, std::nullopt},
      {"Backspace, Ctrl+U and Ctrl+W in what was typed",
       {KeyPress::typed(L'a'), KeyPress::typed(L' '), KeyPress::typed(L'b'),
        KeyPress::typed(ctrl('W')), KeyPress::typed(L'\x7F'), KeyPress::typed(L'c'),
        KeyPress::typed(ctrl('U')), KeyPress::typed(L'd')},
       8, "d"},
      {"Backspace before anything was typed acts on the folder", {KeyPress::typed(L'\x7F')}, 0,
       std::nullopt},
      {"Ctrl+U before anything was typed", {KeyPress::typed(ctrl('U'))}, 0, std::nullopt},
      {"a key that does nothing, such as a resize", {KeyPress::of(NamedKey::Other)}, 1,
       std::nullopt},
      {"Enter waits", {KeyPress::typed(L'a'), KeyPress::typed(L'\r')}, 1, "a"},
      {"Tab waits", {KeyPress::typed(L'a'), KeyPress::typed(L'\t')}, 1, "a"},
      {"moving in the list waits", {KeyPress::of(NamedKey::Down)}, 0, std::nullopt},
      {"moving in the name waits", {KeyPress::typed(L'a'), KeyPress::of(NamedKey::Left)}, 1, "a"},
      {"Delete waits", {KeyPress::typed(L'a'), KeyPress::of(NamedKey::Delete)}, 1, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts without a value in each case, as it does when the reading of a folder begins.
    std::optional<NameBox> typed;
    std::size_t taken = 0;
    while (taken < c.keys.size() && typeAhead(typed, c.keys[taken])) ++taken;
    EXPECT_EQ(taken, c.taken);
    // Must stop the test on a mismatch, since the expected text is read below whenever typed has a
    // value.
    ASSERT_EQ(typed.has_value(), c.typed.has_value());
    if (typed) {
      EXPECT_EQ(typed->text(), *c.typed);
      // A marked text would be wiped out by the next character typed.
      EXPECT_FALSE(typed->marked()) << "typed, not to be replaced";
    }
  }
}

}  // namespace
