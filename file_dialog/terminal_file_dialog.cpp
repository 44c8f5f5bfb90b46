#include "file_dialog/terminal_file_dialog.h"

#include <unistd.h>

#include <termios.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <cwchar>
#include <string>

#include "file_dialog/display_text.h"
#include "file_dialog/file_browser.h"
#include "file_dialog/file_choice.h"
#include "file_dialog/stream_file_dialog.h"

// Last: the terminal headers define macros with everyday names.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace {

// What a signal handler needs to give the terminal back; filled before the
// screen is taken and read only from the handler.
struct TerminalRestore {
  int fd = -1;
  termios settings{};
  char leaveScreen[64] = {};
  char showCursor[64] = {};
};
TerminalRestore gRestore;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT};
struct sigaction gPrevious[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void writeAll(int fd, const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls: the terminal gets its settings and its main
// screen back, then the signal takes its usual effect.
void restoreAndRaise(int signal) {
  writeAll(gRestore.fd, gRestore.leaveScreen);
  writeAll(gRestore.fd, gRestore.showCursor);
  ::tcsetattr(gRestore.fd, TCSANOW, &gRestore.settings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void copyCapability(const char* name, char (&into)[64]) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || std::strlen(value) >= 64) return;
  std::strcpy(into, value);
}

void guardTerminal() {
  copyCapability("rmcup", gRestore.leaveScreen);
  copyCapability("cnorm", gRestore.showCursor);
  struct sigaction action {};
  action.sa_handler = restoreAndRaise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &action, &gPrevious[i]);
}

void unguardTerminal() {
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    sigaction(kFatalSignals[i], &gPrevious[i], nullptr);
}

bool terminalCanBeDriven() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

std::wstring text(const std::string& bytes) { return displayText(bytes); }

/// Draws `line` at `row`, cut to the screen's width.
void drawLine(int row, const std::wstring& line, attr_t attributes = A_NORMAL) {
  attron(attributes);
  std::wstring fitted = fitToColumns(line, COLS);
  mvaddnwstr(row, 0, fitted.c_str(), static_cast<int>(fitted.size()));
  attroff(attributes);
}

enum class Focus { List, NameBox };

class Screen {
 public:
  Screen(FileBrowser& browser, const FileDialogRequest& request)
      : browser_(browser), request_(request) {}

  /// Rows for the list between the header (3 rows) and the footer (4 rows).
  int listRows() const { return LINES - 7 > 1 ? LINES - 7 : 1; }

  void draw(Focus focus) {
    erase();
    if (LINES < 8 || COLS < 24) {
      drawLine(0, text("端末が小さすぎます (Esc: キャンセル)"));
      refresh();
      return;
    }
    drawLine(0, text(" " + request_.title + " "), A_REVERSE | A_BOLD);
    drawLine(1, text("場所: ") + text(browser_.directory()));
    mvhline(2, 0, ACS_HLINE, COLS);
    drawEntries(focus);
    int footer = LINES - 4;
    if (browser_.message().empty())
      mvhline(footer, 0, ACS_HLINE, COLS);
    else
      drawLine(footer, text(browser_.message()), A_BOLD);
    drawLine(footer + 1, text("ファイルの種類: " + request_.filterName + " (" +
                              request_.filterPattern + ")"));
    drawNameBox(footer + 2, focus);
    drawLine(footer + 3, text("Enter: 開く/選択  Tab: 一覧/ファイル名  Esc: キャンセル"),
             A_DIM);
    placeCursor(focus);
    refresh();
  }

 private:
  void drawEntries(Focus focus) {
    const auto& entries = browser_.entries();
    auto rows = static_cast<std::size_t>(listRows());
    std::size_t top = browser_.firstVisible(rows);
    const int sizeColumns = 16;
    for (std::size_t i = top; i < entries.size() && i < top + rows; ++i) {
      const DirectoryEntry& entry = entries[i];
      std::wstring name = text(entry.name) + (entry.isDirectory ? L"/" : L"");
      std::wstring right =
          entry.isDirectory ? L"<DIR>" : std::to_wstring(entry.size);
      int nameColumns = COLS - sizeColumns - 3;
      std::wstring shown = fitToColumns(name, nameColumns);
      std::wstring line = L" " + shown;
      line += std::wstring(static_cast<std::size_t>(nameColumns - displayWidth(shown) + 1), L' ');
      line += std::wstring(static_cast<std::size_t>(sizeColumns) -
                               std::min<std::size_t>(right.size(), sizeColumns),
                           L' ') +
              right;
      attr_t attributes = entry.isDirectory ? A_BOLD : A_NORMAL;
      if (i == browser_.selected()) attributes |= focus == Focus::List ? A_REVERSE : A_UNDERLINE;
      drawLine(3 + static_cast<int>(i - top), line, attributes);
    }
    if (entries.empty()) drawLine(3, text(" (該当するファイルはありません)"), A_DIM);
  }

  void drawNameBox(int row, Focus focus) {
    std::wstring label = text("ファイル名: ");
    int room = COLS - displayWidth(label) - 1;
    std::wstring before = text(browser_.nameBox().textBeforeCursor());
    std::wstring all = text(browser_.nameBox().text());
    // Keep the cursor in view: show the end of what precedes it when long.
    std::wstring shown = displayWidth(before) < room ? fitToColumns(all, room)
                                                     : tailInColumns(before, room - 1);
    drawLine(row, label);
    attr_t attributes = browser_.nameBox().marked() ? A_REVERSE : A_UNDERLINE;
    if (focus != Focus::NameBox) attributes = A_NORMAL;
    attron(attributes);
    mvaddnwstr(row, displayWidth(label), shown.c_str(), static_cast<int>(shown.size()));
    attroff(attributes);
    nameRow_ = row;
    cursorColumn_ = displayWidth(label) + std::min(displayWidth(before), room - 1);
  }

  void placeCursor(Focus focus) {
    if (focus == Focus::NameBox) {
      curs_set(1);
      move(nameRow_, cursorColumn_);
    } else {
      curs_set(0);
    }
  }

  FileBrowser& browser_;
  const FileDialogRequest& request_;
  int nameRow_ = 0;
  int cursorColumn_ = 0;
};

/// The bytes of `c` in the locale's encoding; empty when it has none.
std::string bytesOf(wchar_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  std::size_t length = std::wcrtomb(bytes, c, &state);
  return length == static_cast<std::size_t>(-1) ? std::string() : std::string(bytes, length);
}

/// Runs the dialog until a choice or a cancel. No value: no choice.
std::optional<FileChoice> runBrowser(const FileDialogRequest& request) {
  FileBrowser browser(currentDirectory(), request);
  Screen screen(browser, request);
  Focus focus = Focus::List;
  for (;;) {
    screen.draw(focus);
    wint_t key;
    int kind = get_wch(&key);
    // A blocking read fails only when the terminal is gone: nobody to choose.
    if (kind == ERR) return std::nullopt;
    NameBox& box = browser.nameBox();
    FileBrowser::Outcome outcome = FileBrowser::Outcome::Stay;
    if (kind == KEY_CODE_YES) {
      switch (key) {
        case KEY_UP: focus = Focus::List; browser.moveSelection(-1); break;
        case KEY_DOWN: focus = Focus::List; browser.moveSelection(1); break;
        case KEY_PPAGE: focus = Focus::List; browser.moveSelection(-screen.listRows()); break;
        case KEY_NPAGE: focus = Focus::List; browser.moveSelection(screen.listRows()); break;
        case KEY_HOME: focus == Focus::List ? browser.selectFirst() : box.home(); break;
        case KEY_END: focus == Focus::List ? browser.selectLast() : box.end(); break;
        case KEY_LEFT: focus = Focus::NameBox; box.left(); break;
        case KEY_RIGHT: focus = Focus::NameBox; box.right(); break;
        case KEY_BACKSPACE: focus = Focus::NameBox; box.backspace(); break;
        case KEY_DC: focus = Focus::NameBox; box.deleteForward(); break;
        case KEY_BTAB: focus = focus == Focus::List ? Focus::NameBox : Focus::List; break;
        case KEY_ENTER:
          outcome = focus == Focus::List ? browser.activateSelected() : browser.activateNameBox();
          break;
        default: break;  // KEY_RESIZE and the rest: just draw again
      }
    } else {
      switch (key) {
        case 27:  // Esc
        case 3:   // Ctrl+C
          return std::nullopt;
        case '\t': focus = focus == Focus::List ? Focus::NameBox : Focus::List; break;
        case '\r':
        case '\n':
          outcome = focus == Focus::List ? browser.activateSelected() : browser.activateNameBox();
          break;
        case 127:
        case 8: focus = Focus::NameBox; box.backspace(); break;
        case 21: focus = Focus::NameBox; box.clearToStart(); break;        // Ctrl+U
        case 23: focus = Focus::NameBox; box.deleteWordBackward(); break;  // Ctrl+W
        case 1: focus = Focus::NameBox; box.home(); break;                 // Ctrl+A
        case 5: focus = Focus::NameBox; box.end(); break;                  // Ctrl+E
        default:
          if (key >= 32 && std::iswprint(key)) {
            std::string bytes = bytesOf(static_cast<wchar_t>(key));
            if (!bytes.empty()) {
              focus = Focus::NameBox;
              box.type(bytes);
            }
          }
          break;
      }
    }
    if (outcome == FileBrowser::Outcome::Chosen) return browser.choice();
    if (outcome == FileBrowser::Outcome::NoChoice) return std::nullopt;
  }
}

}  // namespace

TerminalFileDialog::TerminalFileDialog(std::FILE* input) : input_(input) {}

std::optional<FileChoice> TerminalFileDialog::choose(const FileDialogRequest& request) {
  std::FILE* terminal = std::fopen("/dev/tty", "r+");
  std::optional<FileChoice> choice;
  if (terminal != nullptr && terminalCanBeDriven()) {
    // The locale only tells the screen how to show and read characters.
    std::setlocale(LC_CTYPE, "");
    gRestore.fd = fileno(terminal);
    ::tcgetattr(gRestore.fd, &gRestore.settings);
    std::fflush(stdout);
    if (SCREEN* screen = newterm(nullptr, terminal, terminal)) {
      guardTerminal();
      raw();
      noecho();
      nonl();
      keypad(stdscr, TRUE);
      set_escdelay(25);
      choice = runBrowser(request);
      endwin();
      unguardTerminal();
      delscreen(screen);
      std::fclose(terminal);
      return choice;
    }
  }
  // A terminal that cannot be driven still has a person at it: ask there.
  choice = StreamFileDialog(input_, terminal != nullptr ? terminal : stderr).choose(request);
  if (terminal != nullptr) std::fclose(terminal);
  return choice;
}
