#include "file_dialog/dialog_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "dialogue/console_dialogue.h"
#include "tests/support/temp_dir.h"

namespace {

struct KeyCase {
  KeyPress key;
  DialogAction action;
  const char* what;
};

class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, BindsTheKeyToItsAction) {
  EXPECT_EQ(actionFor(GetParam().key), GetParam().action) << GetParam().what;
}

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
        KeyCase{KeyPress::of(NamedKey::Other), DialogAction::Nothing, "a resize"},
        KeyCase{KeyPress::typed(L'\x1B'), DialogAction::Cancel, "Esc"},
        KeyCase{KeyPress::typed(ctrl('C')), DialogAction::Cancel, "Ctrl+C"},
        KeyCase{KeyPress::typed(L'\t'), DialogAction::SwitchFocus, "Tab"},
        KeyCase{KeyPress::typed(L'\r'), DialogAction::Activate, "Return"},
        KeyCase{KeyPress::typed(L'\n'), DialogAction::Activate, "line feed"},
        KeyCase{KeyPress::typed(L'\x7F'), DialogAction::Backspace, "DEL as Backspace"},
        KeyCase{KeyPress::typed(ctrl('H')), DialogAction::Backspace, "Ctrl+H"},
        KeyCase{KeyPress::typed(ctrl('U')), DialogAction::ClearToStart, "Ctrl+U"},
        KeyCase{KeyPress::typed(ctrl('W')), DialogAction::DeleteWordBackward, "Ctrl+W"},
        KeyCase{KeyPress::typed(ctrl('A')), DialogAction::LineStart, "Ctrl+A"},
        KeyCase{KeyPress::typed(ctrl('E')), DialogAction::LineEnd, "Ctrl+E"},
        KeyCase{KeyPress::typed(ctrl('B')), DialogAction::Nothing, "an unbound control"},
        KeyCase{KeyPress::typed(L'a'), DialogAction::Type, "a letter"},
        KeyCase{KeyPress::typed(L' '), DialogAction::Type, "a blank"}));

/// The dialog driven by key presses alone, in a directory of its own.
class DialogKeysTest : public testing::Test {
 protected:
  static TempDir& withFiles(TempDir& dir) {
    mkdir(dir.file("sub").c_str(), 0700);
    writeBytes(dir.file("sub/inner.bin"), {1});
    writeBytes(dir.file("data.bin"), {1, 2});
    return dir;
  }
  FileBrowser::Outcome press(std::vector<KeyPress> keys) {
    FileBrowser::Outcome outcome = FileBrowser::Outcome::Stay;
    for (const KeyPress& key : keys) outcome = pressKey(state, key, 10);
    return outcome;
  }
  static std::vector<KeyPress> typed(const char* text) {
    std::vector<KeyPress> keys;
    for (; *text; ++text) keys.push_back(KeyPress::typed(static_cast<wchar_t>(*text)));
    return keys;
  }
  std::string selectedName() const { return browser.entries()[browser.selected()].name; }

  TempDir dir;
  FileBrowser browser{withFiles(dir).path(), fileDialogRequest()};
  DialogState state{browser};
};

TEST_F(DialogKeysTest, ArrowsAndEnterOpenADirectoryAndChooseAFile) {
  // .. sub data.bin
  EXPECT_EQ(press({KeyPress::of(NamedKey::Down)}), FileBrowser::Outcome::Stay);
  EXPECT_EQ(selectedName(), "sub");
  press({KeyPress::typed(L'\r')});
  EXPECT_EQ(browser.directory(), dir.file("sub"));
  ASSERT_EQ(press({KeyPress::of(NamedKey::End), KeyPress::of(NamedKey::Enter)}),
            FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->path, dir.file("sub/inner.bin"));
}

TEST_F(DialogKeysTest, TypingReplacesTheMarkedNameAndEnterChoosesIt) {
  ASSERT_EQ(press(typed("new.bin")), FileBrowser::Outcome::Stay);
  EXPECT_EQ(state.focus, Focus::NameBox);
  EXPECT_EQ(browser.nameBox().text(), "new.bin");
  ASSERT_EQ(press({KeyPress::typed(L'\r')}), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->name, "new.bin");
}

TEST_F(DialogKeysTest, HomeAndEndActWhereTheFocusIs) {
  press(typed("abc"));
  press({KeyPress::of(NamedKey::Home), KeyPress::typed(L'>')});
  EXPECT_EQ(browser.nameBox().text(), ">abc");
  press({KeyPress::typed(L'\t'), KeyPress::of(NamedKey::End)});
  EXPECT_EQ(state.focus, Focus::List);
  EXPECT_EQ(selectedName(), "data.bin");
  EXPECT_EQ(browser.nameBox().text(), ">abc");
}

TEST_F(DialogKeysTest, EditingKeysTakeTheFocusToTheNameBox) {
  press({KeyPress::typed(L'\t')});
  press(typed("sub/ab cd"));
  press({KeyPress::typed(L'\t')});
  ASSERT_EQ(state.focus, Focus::List);
  press({KeyPress::typed(ctrl('W'))});
  EXPECT_EQ(state.focus, Focus::NameBox);
  EXPECT_EQ(browser.nameBox().text(), "sub/ab ");
  press({KeyPress::of(NamedKey::Left), KeyPress::of(NamedKey::Backspace)});
  EXPECT_EQ(browser.nameBox().text(), "sub/a ");
  press({KeyPress::typed(ctrl('U'))});
  EXPECT_EQ(browser.nameBox().text(), " ");
}

TEST_F(DialogKeysTest, EscAndCtrlCCancelFromEitherPlace) {
  for (wchar_t cancel : {L'\x1B', ctrl('C')}) {
    EXPECT_EQ(press({KeyPress::typed(cancel)}), FileBrowser::Outcome::NoChoice);
    press(typed("x"));
    EXPECT_EQ(press({KeyPress::typed(cancel)}), FileBrowser::Outcome::NoChoice);
  }
}

TEST_F(DialogKeysTest, UnboundKeysChangeNothing) {
  press({KeyPress::of(NamedKey::Other), KeyPress::typed(ctrl('B')), KeyPress::typed(L'\x01' + 30)});
  EXPECT_EQ(state.focus, Focus::List);
  EXPECT_EQ(browser.selected(), 0u);
  EXPECT_EQ(browser.nameBox().text(), "*.*");
  EXPECT_TRUE(browser.nameBox().marked());
}

}  // namespace
