/*
 * Turns key presses into changes of the file dialog: a table lookup names the action, and a switch
 * carries it out on the browser, its name box and the focus. pressKey is the way in for an open
 * dialog; it remembers focus, selection and folder, lets act do the work, then brings the name box
 * in line with the list. Mouse reports branch off to pressMouse, which reads the layout last drawn
 * to tell what a click hit. typeAhead shares the lookup and the byte conversion but edits a
 * separate name box while a folder is being read.
 */
#include "file_dialog/dialog_keys.h"

#include <climits>
#include <optional>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

struct Binding {
  KeyPress key;
  DialogAction action;
};

// Takes an upper-case letter: 'C' is 67 and '@' is 64, so Ctrl+C is character 3.
constexpr wchar_t ctrl(char letter) { return static_cast<wchar_t>(letter - '@'); }

// Searched from the top, so the first match would win if a key stood here twice. Ctrl+I, Ctrl+J
// and Ctrl+M are the same characters as Tab, line feed and Return, and cannot be bound apart from
// them.
const Binding kBindings[] = {
    {KeyPress::of(NamedKey::Up), DialogAction::Up},
    {KeyPress::of(NamedKey::Down), DialogAction::Down},
    {KeyPress::of(NamedKey::PageUp), DialogAction::PageUp},
    {KeyPress::of(NamedKey::PageDown), DialogAction::PageDown},
    {KeyPress::of(NamedKey::Home), DialogAction::Home},
    {KeyPress::of(NamedKey::End), DialogAction::End},
    {KeyPress::of(NamedKey::Left), DialogAction::Left},
    {KeyPress::of(NamedKey::Right), DialogAction::Right},
    {KeyPress::of(NamedKey::Backspace), DialogAction::Backspace},
    {KeyPress::of(NamedKey::Delete), DialogAction::DeleteForward},
    {KeyPress::of(NamedKey::BackTab), DialogAction::SwitchFocus},
    {KeyPress::of(NamedKey::F5), DialogAction::Reread},
    {KeyPress::of(NamedKey::Paste), DialogAction::Paste},
    {KeyPress::of(NamedKey::Enter), DialogAction::Activate},
    {KeyPress::of(NamedKey::WordLeft), DialogAction::WordLeft},
    {KeyPress::of(NamedKey::WordRight), DialogAction::WordRight},
    {KeyPress::of(NamedKey::Mouse), DialogAction::Mouse},
    {KeyPress::typed(L'\x1B'), DialogAction::Cancel},  // Esc
    {KeyPress::typed(ctrl('C')), DialogAction::Cancel},
    {KeyPress::typed(L'\t'), DialogAction::Complete},
    {KeyPress::typed(L'\r'), DialogAction::Activate},
    {KeyPress::typed(L'\n'), DialogAction::Activate},
    {KeyPress::typed(L'\x7F'), DialogAction::Backspace},
    {KeyPress::typed(ctrl('H')), DialogAction::Backspace},
    {KeyPress::typed(ctrl('U')), DialogAction::ClearToStart},
    {KeyPress::typed(ctrl('K')), DialogAction::ClearToEnd},
    {KeyPress::typed(ctrl('B')), DialogAction::CharLeft},
    {KeyPress::typed(ctrl('F')), DialogAction::CharRight},
    {KeyPress::typed(ctrl('D')), DialogAction::DeleteForward},
    {KeyPress::typed(ctrl('R')), DialogAction::Reread},
    {KeyPress::typed(ctrl('W')), DialogAction::DeleteWordBackward},
    {KeyPress::typed(ctrl('A')), DialogAction::LineStart},
    {KeyPress::typed(ctrl('E')), DialogAction::LineEnd},
    {KeyPress::typed(ctrl('L')), DialogAction::Redraw},
    {KeyPress::typed(ctrl('N')), DialogAction::Down},  // as in a shell's history
    {KeyPress::typed(ctrl('P')), DialogAction::Up},
};

// Pasted text and mouse details are left out of the comparison, so one table entry matches every
// paste and one every mouse report.
bool sameKey(const KeyPress& a, const KeyPress& b) {
  return a.named == b.named && (a.named ? a.name == b.name : a.character == b.character);
}

/// The bytes of `c` in the locale's encoding; empty when it has none.
std::string bytesOf(wchar_t c) {
  char bytes[MB_LEN_MAX];
  // A fresh state for each call converts the character on its own, with nothing carried over from
  // the one before.
  std::mbstate_t state{};
  std::size_t length = std::wcrtomb(bytes, c, &state);
  // wcrtomb returns -1 as a size_t for a character the locale cannot encode; the test must come
  // first, or that value would be taken as a length.
  return length == static_cast<std::size_t>(-1) ? std::string() : std::string(bytes, length);
}

/// What a paste puts in the name box: a copied line ends in its line end,
/// which is no part of the name.
std::string pastedName(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Line ends inside the text stay: "two\nlines\n" becomes "two\nlines". A text of nothing but
  // line ends comes out empty, which both callers check for.
  return text;
}

/// The entry a click at `row` points at, if any.
std::optional<std::size_t> entryAt(DialogState& state, int row) {
  const ScreenLayout& layout = state.layout;
  // Rows above the list must be turned away before the cast below, where a negative difference
  // would become a huge index.
  if (row < layout.listTop || row >= layout.listTop + layout.listRows) return std::nullopt;
  // With the list at row 3 and entry 10 on its first row, a click at row 5 is entry 10 + 2 = 12.
  std::size_t index = layout.firstEntry + static_cast<std::size_t>(row - layout.listTop);
  // A short list leaves rows blank below its last entry; a click there hits nothing.
  if (index >= state.browser.entries().size()) return std::nullopt;
  return index;
}

FileBrowser::Outcome pressMouse(DialogState& state, const MouseReport& mouse) {
  FileBrowser& browser = state.browser;
  auto rows = static_cast<std::size_t>(state.layout.listRows);
  switch (mouse.button) {
    case MouseReport::Button::WheelUp: browser.scroll(-kWheelRows, rows); break;
    case MouseReport::Button::WheelDown: browser.scroll(kWheelRows, rows); break;
    case MouseReport::Button::Left: {
      // The release of the button is ignored, so a press and its release count as one click.
      if (!mouse.pressed) break;
      if (mouse.row == state.layout.nameRow) {
        state.focus = Focus::NameBox;
        // A click in the name box comes between two clicks on an entry, so they no longer make a
        // double click.
        state.clicked = false;
        break;
      }
      std::optional<std::size_t> entry = entryAt(state, mouse.row);
      if (!entry) break;
      // Worked out before the click is recorded further down, which would overwrite the values
      // compared here. The limit itself still counts: clicks 400 ms apart are a double click, 401
      // ms apart are not.
      bool second = state.clicked && state.clickedEntry == *entry &&
                    mouse.atMs - state.clickedAtMs <= kDoubleClickMs;
      state.focus = Focus::List;
      browser.select(*entry);
      if (second) {
        // Forgetting the pair makes a third quick click the first of a new one, rather than a
        // second activation.
        state.clicked = false;
        return browser.activateSelected();
      }
      state.clicked = true;
      state.clickedEntry = *entry;
      state.clickedAtMs = mouse.atMs;
      break;
    }
    default: break;
  }
  return FileBrowser::Outcome::Stay;
}

}  // namespace

// The table goes first, so a bound key keeps its action even if its character were printable.
DialogAction actionFor(const KeyPress& key) {
  for (const Binding& binding : kBindings)
    if (sameKey(binding.key, key)) return binding.action;
  // The lower bound keeps unbound control characters out whatever the locale says, as iswprint
  // depends on the locale.
  if (!key.named && key.character >= 32 && std::iswprint(static_cast<wint_t>(key.character)))
    return DialogAction::Type;
  return DialogAction::Nothing;
}

namespace {

// Carries out one key and reports what it means for the dialog. Cases that break end in Stay;
// those that can choose or cancel return their outcome themselves.
FileBrowser::Outcome act(DialogState& state, const KeyPress& key, int pageRows) {
  FileBrowser& browser = state.browser;
  NameBox& box = browser.nameBox();
  // Moving in the list takes the focus there; editing keys take it to the box.
  auto inList = [&] { state.focus = Focus::List; };
  auto inBox = [&] { state.focus = Focus::NameBox; };
  // Read once before the switch, as inList and inBox change the focus while an action is carried
  // out.
  bool listHasFocus = state.focus == Focus::List;
  // The list follows the name as it is edited.
  auto edited = [&] { browser.followNameBox(); };
  // Stays; where the browser says so, with the keys going to the list.
  auto stay = [&](FileBrowser::Outcome outcome) {
    if (outcome != FileBrowser::Outcome::ToList) return outcome;
    inList();
    return FileBrowser::Outcome::Stay;
  };

  DialogAction action = actionFor(key);
  // This stands before every change to the state, so a key dropped here leaves no trace, not even
  // a moved focus.
  if (state.layout.tooSmall && action != DialogAction::Cancel) return FileBrowser::Outcome::Stay;
  // Any key but a click ends a double click.
  if (action != DialogAction::Mouse) state.clicked = false;
  switch (action) {
    case DialogAction::Nothing: break;
    case DialogAction::Cancel: return FileBrowser::Outcome::NoChoice;
    case DialogAction::SwitchFocus: listHasFocus ? inBox() : inList(); break;
    case DialogAction::Complete:
      // From the list, Tab just moves to the name box; completing takes another Tab there.
      if (listHasFocus) {
        inBox();
        break;
      }
      return stay(browser.complete());
    case DialogAction::Activate:
      return stay(listHasFocus ? browser.activateSelected() : browser.activateNameBox());
    // Up and Down move the selection from the name box as well, taking the focus along, while
    // Home, End, Left and Right act on whichever has the focus.
    case DialogAction::Up: inList(); browser.moveSelection(-1); break;
    case DialogAction::Down: inList(); browser.moveSelection(1); break;
    case DialogAction::PageUp: inList(); browser.moveSelection(-pageRows); break;
    case DialogAction::PageDown: inList(); browser.moveSelection(pageRows); break;
    case DialogAction::Home: listHasFocus ? browser.selectFirst() : box.home(); break;
    case DialogAction::End: listHasFocus ? browser.selectLast() : box.end(); break;
    case DialogAction::Left:
      if (listHasFocus) browser.goUp(); else box.left();
      break;
    case DialogAction::Right:
      if (listHasFocus) browser.openSelectedDirectory(); else box.right();
      break;
    case DialogAction::CharLeft: inBox(); box.left(); break;
    case DialogAction::CharRight: inBox(); box.right(); break;
    case DialogAction::Backspace:
      // Going up a folder depends on the box being empty, not on the focus, and leaves the focus
      // where it was.
      if (box.empty()) {
        browser.goUp();
        break;
      }
      inBox();
      box.backspace();
      edited();
      break;
    // edited comes after the change, so that the list follows the new text. Keys that just move
    // the cursor leave the text alone and skip it.
    case DialogAction::DeleteForward: inBox(); box.deleteForward(); edited(); break;
    case DialogAction::ClearToStart: inBox(); box.clearToStart(); edited(); break;
    case DialogAction::ClearToEnd: inBox(); box.clearToEnd(); edited(); break;
    case DialogAction::DeleteWordBackward: inBox(); box.deleteWordBackward(); edited(); break;
    case DialogAction::LineStart: inBox(); box.home(); break;
    case DialogAction::LineEnd: inBox(); box.end(); break;
    case DialogAction::WordLeft: inBox(); box.wordLeft(); break;
    case DialogAction::WordRight: inBox(); box.wordRight(); break;
    case DialogAction::Redraw: state.redrawAll = true; break;
    case DialogAction::Reread: browser.reread(); break;
    case DialogAction::Paste: {
      std::string text = pastedName(key.text);
      // Checked before the box is touched, so a refused paste keeps both the name and the focus.
      if (text.find('\0') != std::string::npos) {
        browser.tell("貼り付けを取り消しました: ファイル名に使えない NUL (\\x00) を含んでいます");
        break;
      }
      if (text.empty()) break;
      inBox();
      box.insert(text);
      edited();
      break;
    }
    case DialogAction::Mouse: return pressMouse(state, key.mouse);
    case DialogAction::Type: {
      std::string bytes = bytesOf(key.character);
      // A character the locale has no bytes for is dropped without moving the focus.
      if (!bytes.empty()) {
        inBox();
        box.type(bytes);
        edited();
      }
      break;
    }
  }
  return FileBrowser::Outcome::Stay;
}

}  // namespace

FileBrowser::Outcome pressKey(DialogState& state, const KeyPress& key, int pageRows) {
  FileBrowser& browser = state.browser;
  // The entry selected, by its name: reading the folder again can put
  // another one at the same place.
  auto selectedName = [&] {
    const auto& entries = browser.entries();
    // An empty list has no selected entry to index, so it counts as an empty name.
    return entries.empty() ? std::string() : entries[browser.selected()].name;
  };
  Focus focus = state.focus;
  std::string selected = selectedName();
  // The folder is compared besides the name, since two folders can have the same name selected,
  // such as "..".
  std::string directory = browser.directory();
  FileBrowser::Outcome outcome = act(state, key, pageRows);
  // One candidate on the screen: while the list has the focus, the name box
  // follows its selection rather than keep a name Enter would not take. It
  // is marked, so a character typed or pasted from the list starts a new
  // name.
  if (outcome == FileBrowser::Outcome::Stay && state.focus == Focus::List &&
      (focus != Focus::List || selectedName() != selected || browser.directory() != directory))
    browser.showSelectedInNameBox();
  return outcome;
}

// True means the key is used up; false leaves it, and typed, for the caller to keep until the
// folder is read.
bool typeAhead(std::optional<NameBox>& typed, const KeyPress& key) {
  DialogAction action = actionFor(key);
  switch (action) {
    case DialogAction::Nothing: return true;
    case DialogAction::Type: {
      std::string bytes = bytesOf(key.character);
      // Tested before typed is created, so that typed having a value means some text was really
      // entered.
      if (bytes.empty()) return true;
      if (!typed) typed.emplace();
      typed->type(bytes);
      return true;
    }
    case DialogAction::Paste: {
      std::string text = pastedName(key.text);
      // Refused with its message once the folder is there.
      if (text.find('\0') != std::string::npos) return false;
      if (text.empty()) return true;
      if (!typed) typed.emplace();
      typed->insert(text);
      return true;
    }
    // Deleting from what was typed meanwhile; before anything was, these
    // keys act on the name box or the list as they are, which must wait.
    case DialogAction::Backspace:
      // The test is for the box, not its text: once something was typed, a further Backspace is
      // still taken here after the text has been emptied.
      if (!typed) return false;
      typed->backspace();
      return true;
    case DialogAction::ClearToStart:
      if (!typed) return false;
      typed->clearToStart();
      return true;
    case DialogAction::DeleteWordBackward:
      if (!typed) return false;
      typed->deleteWordBackward();
      return true;
    // Cursor keys, Delete and Ctrl+K land here as well as Enter, Tab and the list keys, so they
    // wait although some of them concern the name.
    default: return false;
  }
}
