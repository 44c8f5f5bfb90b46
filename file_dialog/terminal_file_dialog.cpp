#include "file_dialog/terminal_file_dialog.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "file_dialog/dialog_keys.h"
#include "file_dialog/file_browser.h"
#include "file_dialog/key_sequence.h"
#include "file_dialog/stream_file_dialog.h"
#include "file_dialog/terminal_guard.h"
#include "file_dialog/terminal_screen.h"
#include "platform/console.h"
#include "platform/directory_listing.h"

// Last: the terminal headers define macros with everyday names.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace {

// How long the rest of an escape sequence may take to arrive; after that an
// ESC on its own is the Esc key.
constexpr int kSequenceWaitMs = 50;
// A paste comes in one burst, but a large one may come in pieces: its end
// is waited for longer before what came is taken as the whole paste.
constexpr int kPasteWaitMs = 1000;
// A folder that takes longer than this to read says so while it is read.
constexpr std::uint64_t kShowReadingAfterMs = 150;

/// The terminal's size as the screen library holds it.
TerminalSize terminalSize() { return TerminalSize{.width = COLS, .height = LINES}; }

attr_t attributesOf(unsigned look) {
  attr_t attributes = A_NORMAL;
  if (look & kBold) attributes |= A_BOLD;
  if (look & kReverse) attributes |= A_REVERSE;
  if (look & kUnderline) attributes |= A_UNDERLINE;
  if (look & kDim) attributes |= A_DIM;
  return attributes;
}

void drawRow(int row, const ScreenRow& pieces) {
  for (const ScreenPiece& piece : pieces) {
    if (piece.rule) {
      mvhline(row, piece.column, ACS_HLINE, static_cast<int>(piece.text.size()));
      continue;
    }
    attr_t attributes = attributesOf(piece.look);
    attron(attributes);
    mvaddnwstr(row, piece.column, piece.text.c_str(), static_cast<int>(piece.text.size()));
    attroff(attributes);
  }
}

/// Draws `image` as the whole screen; the whole terminal anew when
/// `everything` (what else is on it may have been spoilt).
void drawScreen(const ScreenImage& image, bool everything) {
  if (everything) clearok(curscr, TRUE);
  erase();
  for (std::size_t row = 0; row < image.rows.size(); ++row)
    drawRow(static_cast<int>(row), image.rows[row]);
  if (image.cursor) {
    curs_set(1);
    move(image.cursor->row, image.cursor->column);
  } else {
    curs_set(0);
  }
  refresh();
}

/// Draws `line` over its row of what the screen shows; the cursor there
/// where the line has it.
void drawOver(const ScreenLine& line) {
  move(line.row, 0);
  clrtoeol();
  drawRow(line.row, line.pieces);
  if (line.cursorColumn) {
    curs_set(1);
    move(line.row, *line.cursorColumn);
  }
  refresh();
}

bool terminalCanBeDriven() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

bool hasAlternateScreen() {
  const char* enter = tigetstr("smcup");
  return enter != nullptr && enter != reinterpret_cast<char*>(-1) && *enter != '\0';
}

bool localeIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

/// For its lifetime, the character type the screen reads and shows
/// characters in: the user's, except that where it is not UTF-8 while
/// byteturn's own texts are (so the terminal has just shown UTF-8 prompts),
/// a UTF-8 one. The locale only tells the screen how to show and read
/// characters; the one from before comes back on every way out.
class ScreenLocale {
 public:
  ScreenLocale() : before_(std::setlocale(LC_CTYPE, nullptr)) {
    std::setlocale(LC_CTYPE, "");
    if (kConsoleCharset != ConsoleCharset::Utf8 || localeIsUtf8()) return;
    for (const char* utf8 : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
      if (std::setlocale(LC_CTYPE, utf8) != nullptr) return;
  }
  ~ScreenLocale() { std::setlocale(LC_CTYPE, before_.c_str()); }
  ScreenLocale(const ScreenLocale&) = delete;
  ScreenLocale& operator=(const ScreenLocale&) = delete;

 private:
  std::string before_;
};

// Keys the terminal's description names, tried before the common forms.
struct DescribedName {
  const char* capability;
  NamedKey key;
};
const DescribedName kDescribedNames[] = {
    {"kcuu1", NamedKey::Up},    {"kcud1", NamedKey::Down},     {"kcub1", NamedKey::Left},
    {"kcuf1", NamedKey::Right}, {"khome", NamedKey::Home},     {"kend", NamedKey::End},
    {"kdch1", NamedKey::Delete}, {"kpp", NamedKey::PageUp},    {"knp", NamedKey::PageDown},
    {"kcbt", NamedKey::BackTab}, {"kent", NamedKey::Enter},    {"kLFT5", NamedKey::WordLeft},
    {"kRIT5", NamedKey::WordRight}, {"kf5", NamedKey::F5},
};

std::vector<DescribedKey> describedKeys() {
  std::vector<DescribedKey> keys;
  for (const DescribedName& name : kDescribedNames) {
    const char* bytes = tigetstr(name.capability);
    if (bytes == nullptr || bytes == reinterpret_cast<char*>(-1) || bytes[0] != '\x1B') continue;
    keys.push_back({bytes, name.key});
  }
  return keys;
}

/// Reads keys from the screen library byte by byte and decodes them whole.
class KeyReader {
 public:
  KeyReader() : described_(describedKeys()) {}

  /// The next key; no value when the terminal is gone.
  std::optional<KeyPress> next() {
    if (!queued_.empty()) {
      KeyPress key = queued_.front();
      queued_.pop_front();
      return key;
    }
    for (;;) {
      if (std::optional<DecodedKey> decoded = decodeKey(pending_, false, described_))
        return take(*decoded);
      // Wait for the rest of a key only briefly; for a new one, as long as
      // it takes.
      timeout(pending_.empty()                   ? -1
              : startsUnfinishedPaste(pending_) ? kPasteWaitMs
                                                : kSequenceWaitMs);
      int byte = getch();
      if (byte == KEY_RESIZE) return KeyPress::of(NamedKey::Other);
      if (byte == ERR) {
        // A blocking read fails only when the terminal is gone.
        if (pending_.empty()) return std::nullopt;
        return take(*decodeKey(pending_, true, described_));
      }
      if (byte < 0 || byte > 0xFF) continue;
      pending_ += static_cast<char>(byte);
      // A paste comes in a burst: all of it that is there is taken before
      // its end is looked for again, not once for every byte.
      if (startsUnfinishedPaste(pending_)) {
        timeout(0);
        for (int more; (more = getch()) != ERR;) {
          if (more == KEY_RESIZE) queued_.push_back(KeyPress::of(NamedKey::Other));
          else if (more >= 0 && more <= 0xFF) pending_ += static_cast<char>(more);
        }
      }
    }
  }

  /// While the dialog is busy: takes the keys that came meanwhile, true
  /// when one of them asks to stop (Esc, Ctrl+C); the others are offered
  /// to `takeNow` in turn until it refuses one, and that one and all after
  /// it wait for next(). What has come is taken as complete: a lone ESC is
  /// Esc.
  bool stopAsked(const std::function<bool(const KeyPress&)>& takeNow) {
    auto offer = [&](const KeyPress& key) {
      if (!queued_.empty() || !takeNow(key)) queued_.push_back(key);
    };
    timeout(0);
    for (int byte; (byte = getch()) != ERR;) {
      if (byte == KEY_RESIZE) offer(KeyPress::of(NamedKey::Other));
      else if (byte >= 0 && byte <= 0xFF) pending_ += static_cast<char>(byte);
    }
    bool stop = false;
    // A paste whose end is still to come waits for next().
    while (!startsUnfinishedPaste(pending_)) {
      std::optional<DecodedKey> decoded = decodeKey(pending_, true, described_);
      if (!decoded) break;
      KeyPress key = take(*decoded);
      if (actionFor(key) == DialogAction::Cancel) stop = true;
      else offer(key);
    }
    return stop;
  }

 private:
  KeyPress take(const DecodedKey& decoded) {
    pending_.erase(0, decoded.length);
    KeyPress key = decoded.key;
    if (key.name == NamedKey::Mouse) key.mouse.atMs = monotonicMilliseconds();
    return key;
  }

  std::vector<DescribedKey> described_;
  std::string pending_;
  std::deque<KeyPress> queued_;
};

/// Runs the dialog until a choice or a cancel. No value: no choice.
std::optional<FileChoice> runBrowser(const FileDialogRequest& request) {
  KeyReader keys;
  const std::string startIn = currentDirectory();
  // Nothing is on the screen until the first folder is read, unless that
  // takes long: then the dialog without its entries, drawn anew at a resize.
  bool drawn = false;
  std::optional<TerminalSize> opening;
  // Typed while a folder is read: shown at once, the name box's once the
  // folder is there.
  std::optional<NameBox> typedAhead;
  // A folder that is slow to read shows how far it got, and Esc stops it.
  std::uint64_t readingSince = 0;
  ReadingWatch watch = [&](std::size_t entriesSoFar) {
    std::uint64_t now = monotonicMilliseconds();
    if (entriesSoFar == 0) readingSince = now;
    if (now - readingSince < kShowReadingAfterMs) return true;
    bool stop = keys.stopAsked([&](const KeyPress& key) { return typeAhead(typedAhead, key); });
    TerminalSize size = terminalSize();
    if (!drawn || (opening && (opening->width != size.width || opening->height != size.height))) {
      drawScreen(TerminalScreen::composeOpening(request, startIn, size), false);
      opening = size;
    }
    drawn = true;
    if (std::optional<ScreenLine> line = TerminalScreen::readingLine(entriesSoFar, size))
      drawOver(*line);
    if (typedAhead) {
      if (std::optional<ScreenLine> line = TerminalScreen::typingLine(*typedAhead, size))
        drawOver(*line);
    }
    return !stop;
  };
  FileBrowser browser(startIn, request, watch);
  TerminalScreen screen(browser, request);
  DialogState state{browser};
  // What was typed while the folder was read goes in as if typed now; what
  // the reading's end said (stopped, or the folder not opened) came after
  // it and stays.
  auto takeTypedAhead = [&] {
    if (!typedAhead) return;
    std::string said = browser.message();
    browser.nameBox() = *typedAhead;
    typedAhead.reset();
    state.focus = Focus::NameBox;
    browser.followNameBox();
    if (!said.empty()) browser.tell(said);
  };
  takeTypedAhead();
  for (;;) {
    TerminalSize size = terminalSize();
    int rows = screen.listRows(state, size);
    browser.keepSelectionInView(static_cast<std::size_t>(rows));
    ScreenImage image = screen.compose(state, size);
    drawScreen(image, state.redrawAll);
    drawn = true;
    opening.reset();
    state.layout = image.layout;
    state.redrawAll = false;
    std::optional<KeyPress> key = keys.next();
    if (!key) return std::nullopt;
    FileBrowser::Outcome outcome = pressKey(state, *key, state.layout.listRows);
    takeTypedAhead();
    switch (outcome) {
      case FileBrowser::Outcome::Stay:
      case FileBrowser::Outcome::ToList: break;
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
  ScreenLocale locale;
  TerminalGuard guard(fileno(terminal));
  std::fflush(stdout);
  SCREEN* screen = newterm(nullptr, terminal, terminal);
  if (screen == nullptr) return std::nullopt;
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  // The dialog decodes keys itself, so that it can take every sequence whole.
  keypad(stdscr, FALSE);
  bool mouse = mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr) != 0 && has_mouse();
  guard.watchSignals(mouse);
  guard.enterModes(mouse);
  std::optional<FileChoice> choice = runBrowser(request);
  guard.leaveModes();
  // A click's release or a key still on its way belongs to the dialog, not
  // to whatever reads the terminal next.
  guard.discardPendingInput();
  if (!hasAlternateScreen()) {
    // The last frame would stay under the lines that follow.
    erase();
    refresh();
  }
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
