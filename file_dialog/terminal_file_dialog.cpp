#include "file_dialog/terminal_file_dialog.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "file_dialog/dialog_keys.h"
#include "file_dialog/file_browser.h"
#include "file_dialog/stream_file_dialog.h"
#include "file_dialog/terminal_guard.h"
#include "file_dialog/terminal_screen.h"
#include "platform/directory_listing.h"

// Last: the terminal headers define macros with everyday names.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

bool terminalCanBeDriven() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

struct NamedCode {
  int code;
  NamedKey key;
};

// The screen library's codes for the keys the dialog knows by name.
const NamedCode kNamedCodes[] = {
    {KEY_UP, NamedKey::Up},       {KEY_DOWN, NamedKey::Down},
    {KEY_PPAGE, NamedKey::PageUp}, {KEY_NPAGE, NamedKey::PageDown},
    {KEY_HOME, NamedKey::Home},   {KEY_END, NamedKey::End},
    {KEY_LEFT, NamedKey::Left},   {KEY_RIGHT, NamedKey::Right},
    {KEY_BACKSPACE, NamedKey::Backspace}, {KEY_DC, NamedKey::Delete},
    {KEY_BTAB, NamedKey::BackTab}, {KEY_ENTER, NamedKey::Enter},
};

KeyPress keyPress(int kind, wint_t key) {
  if (kind != KEY_CODE_YES) return KeyPress::typed(static_cast<wchar_t>(key));
  for (const NamedCode& named : kNamedCodes)
    if (named.code == static_cast<int>(key)) return KeyPress::of(named.key);
  return KeyPress::of(NamedKey::Other);
}

/// Runs the dialog until a choice or a cancel. No value: no choice.
std::optional<FileChoice> runBrowser(const FileDialogRequest& request) {
  FileBrowser browser(currentDirectory(), request);
  TerminalScreen screen(browser, request);
  DialogState state{browser};
  for (;;) {
    screen.draw(state.focus);
    wint_t key;
    int kind = get_wch(&key);
    // A blocking read fails only when the terminal is gone: nobody to choose.
    if (kind == ERR) return std::nullopt;
    switch (pressKey(state, keyPress(kind, key), screen.listRows())) {
      case FileBrowser::Outcome::Stay: break;
      case FileBrowser::Outcome::Chosen: return browser.choice();
      case FileBrowser::Outcome::NoChoice: return std::nullopt;
    }
  }
}

}  // namespace

TerminalFileDialog::TerminalFileDialog(std::FILE* input) : input_(input) {}

namespace {

/// The dialog on the screen of `terminal`; no value inside the optional when
/// the screen could not be set up there.
std::optional<std::optional<FileChoice>> runOnScreen(std::FILE* terminal,
                                                     const FileDialogRequest& request) {
  // The locale only tells the screen how to show and read characters.
  std::setlocale(LC_CTYPE, "");
  TerminalGuard guard(fileno(terminal));
  std::fflush(stdout);
  SCREEN* screen = newterm(nullptr, terminal, terminal);
  if (screen == nullptr) return std::nullopt;
  guard.watchSignals();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  std::optional<FileChoice> choice = runBrowser(request);
  endwin();
  delscreen(screen);
  return choice;
}

}  // namespace

std::optional<FileChoice> TerminalFileDialog::choose(const FileDialogRequest& request) {
  std::FILE* terminal = std::fopen("/dev/tty", "r+");
  std::optional<std::optional<FileChoice>> onScreen;
  if (terminal != nullptr && terminalCanBeDriven()) onScreen = runOnScreen(terminal, request);
  // A terminal that cannot be driven still has a person at it: ask there.
  std::optional<FileChoice> choice =
      onScreen ? *onScreen
               : StreamFileDialog(input_, terminal != nullptr ? terminal : stderr).choose(request);
  if (terminal != nullptr) std::fclose(terminal);
  return choice;
}
