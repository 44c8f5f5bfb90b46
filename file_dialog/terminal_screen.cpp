#include "file_dialog/terminal_screen.h"

#include <algorithm>
#include <string>

#include "file_dialog/display_text.h"
#include "file_dialog/entry_text.h"

// Last: the terminal headers define macros with everyday names.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

/// One of byteturn's own texts; names and paths go through displayText.
std::wstring label(const std::string& bytes) { return labelText(bytes); }

/// Draws `line` at `row`, cut to the screen's width.
void drawLine(int row, const std::wstring& line, attr_t attributes = A_NORMAL) {
  attron(attributes);
  std::wstring fitted = fitToColumns(line, COLS);
  mvaddnwstr(row, 0, fitted.c_str(), static_cast<int>(fitted.size()));
  attroff(attributes);
}

/// `text` right-aligned in `columns` columns (cut when longer).
std::wstring rightAligned(const std::wstring& text, int columns) {
  std::wstring fitted = fitToColumns(text, columns);
  return std::wstring(static_cast<std::size_t>(columns - displayWidth(fitted)), L' ') + fitted;
}

std::wstring leftAligned(const std::wstring& text, int columns) {
  std::wstring fitted = fitToColumns(text, columns);
  return fitted + std::wstring(static_cast<std::size_t>(columns - displayWidth(fitted)), L' ');
}

bool screenFits() { return LINES >= 8 && COLS >= 24; }

// Flag, size and date as the room allows; the name takes the rest.
constexpr int kFlagColumns = 8, kSizeColumns = 10, kDateColumns = 16;
bool withDate() { return COLS >= 60; }
bool withFlag() { return COLS >= 40; }
int nameColumns() {
  int details = kSizeColumns + (withFlag() ? kFlagColumns + 1 : 0) +
                (withDate() ? kDateColumns + 2 : 0);
  return std::max(COLS - details - 3, 1);
}

// The rows the list keeps however long the status.
constexpr int kLeastListRows = 2;
// The rows besides the list and the status: header 3, filter, name, help.
constexpr int kFixedRows = 6;

}  // namespace

std::optional<std::size_t> TerminalScreen::highlighted(const DialogState& state) const {
  if (browser_.entries().empty()) return std::nullopt;
  if (state.focus == Focus::List) return browser_.selected();
  return browser_.nameBoxTarget();
}

std::vector<std::wstring> TerminalScreen::statusRows(const DialogState& state) const {
  std::wstring status;
  if (!browser_.message().empty()) {
    status = label(browser_.message());
  } else if (std::optional<std::size_t> entry = highlighted(state)) {
    std::wstring name = describeEntry(browser_.entries()[*entry]).name;
    if (displayWidth(name) > nameColumns()) status = label("選択: ") + name;
  }
  if (status.empty()) return {};
  int most = std::max(LINES - kFixedRows - kLeastListRows, 1);
  std::vector<std::wstring> rows = wrapToColumns(status, COLS);
  if (static_cast<int>(rows.size()) > most) {
    rows.resize(static_cast<std::size_t>(most));
    // Cut, with the ellipsis at the end of the last row.
    rows.back() = fitToColumns(rows.back() + std::wstring(static_cast<std::size_t>(COLS), L' '),
                               COLS);
  }
  return rows;
}

int TerminalScreen::listRows(const DialogState& state) const {
  int status = std::max(static_cast<int>(statusRows(state).size()), 1);
  return std::max(LINES - kFixedRows - status, 1);
}

void TerminalScreen::drawHeader() const {
  // The operation and its value stay whole; the title gives way first.
  std::wstring operation =
      request_.operation.empty() ? L"" : label("  処理: " + request_.operation);
  std::wstring title = label(request_.title);
  int room = COLS - displayWidth(operation) - 2;
  std::wstring heading = L" " + fitToColumns(title, std::max(room, 0)) + operation + L" ";
  if (room < 1) heading = L" " + label(request_.operation) + L" ";
  drawLine(0, heading, A_REVERSE | A_BOLD);
  std::wstring place = label("場所: ");
  drawLine(1, place + fitFromLeft(displayText(browser_.directory()), COLS - displayWidth(place)));
  mvhline(2, 0, ACS_HLINE, COLS);
  // How many entries, and which of them is selected; the parent not counted.
  const auto& entries = browser_.entries();
  bool parent = !entries.empty() && entries.front().name == "..";
  std::size_t count = entries.size() - (parent ? 1 : 0);
  std::size_t selected = browser_.selected();
  std::string position = parent && selected == 0 ? "" : std::to_string(selected + (parent ? 0 : 1));
  // Appended piece by piece: GCC 12 warns falsely about a literal put before a temporary string.
  std::string shown = " ";
  shown += position.empty() ? std::to_string(count) + " 件" : position + "/" + std::to_string(count);
  shown += " ";
  std::wstring counted = label(shown);
  if (displayWidth(counted) + 2 <= COLS) {
    std::wstring fitted = fitToColumns(counted, COLS);
    mvaddnwstr(2, COLS - 2 - displayWidth(fitted), fitted.c_str(), static_cast<int>(fitted.size()));
  }
}

ScreenLayout TerminalScreen::draw(const DialogState& state) const {
  Focus focus = state.focus;
  if (state.redrawAll) clearok(curscr, TRUE);
  erase();
  if (!screenFits()) {
    // The way out shows whole however narrow: on a row of its own.
    if (LINES >= 2) {
      drawLine(0, label("端末が小さすぎます"));
      drawLine(1, label("Esc: キャンセル"));
    } else {
      drawLine(0, label("Esc: キャンセル  端末が小さすぎます"));
    }
    curs_set(0);
    refresh();
    return ScreenLayout{.tooSmall = true};
  }
  drawHeader();
  int rows = listRows(state);
  drawEntries(state, rows);
  int footer = 3 + rows;
  std::vector<std::wstring> status = statusRows(state);
  if (status.empty()) {
    mvhline(footer, 0, ACS_HLINE, COLS);
    ++footer;
  }
  for (const std::wstring& line : status) drawLine(footer++, line, A_BOLD);
  std::wstring filter =
      label("ファイルの種類: " + request_.filterName + " (" + request_.filterPattern + ")");
  if (browser_.filtered()) filter += label("  / 絞り込み: ") + displayText(browser_.filter());
  drawLine(footer, filter);
  int nameRow = footer + 1;
  int cursorColumn = drawNameBox(nameRow, focus);
  drawLine(nameRow + 1,
           label("Enter: 開く/選択  Tab: 補完  ←→: フォルダー  Ctrl+R: 再読込  Esc: キャンセル"),
           A_DIM);
  if (focus == Focus::NameBox) {
    curs_set(1);
    move(nameRow, cursorColumn);
  } else {
    curs_set(0);
  }
  refresh();
  return ScreenLayout{.listTop = 3, .listRows = rows, .firstEntry = browser_.top(),
                      .nameRow = nameRow};
}

void TerminalScreen::showReading(std::size_t entriesSoFar) {
  if (!screenFits()) return;
  int row = LINES - 4;
  move(row, 0);
  clrtoeol();
  // The way out first, so that a narrow screen still shows it.
  drawLine(row, label("(Esc: 中止) フォルダーを読み込んでいます... " +
                      std::to_string(entriesSoFar) + " 件"),
           A_BOLD);
  refresh();
}

void TerminalScreen::drawEntries(const DialogState& state, int rows) const {
  const auto& entries = browser_.entries();
  std::size_t top = browser_.top();
  std::optional<std::size_t> marked = highlighted(state);
  int columns = nameColumns();
  for (std::size_t i = top; i < entries.size() && i < top + static_cast<std::size_t>(rows); ++i) {
    EntryText text = describeEntry(entries[i]);
    std::wstring line = L" " + leftAligned(fitToColumns(text.name, columns), columns) + L" ";
    if (withFlag()) line += leftAligned(text.flag, kFlagColumns) + L" ";
    line += rightAligned(text.size, kSizeColumns);
    if (withDate()) line += L"  " + leftAligned(text.date, kDateColumns);
    attr_t attributes = entries[i].isDirectory ? A_BOLD : A_NORMAL;
    if (marked == i) attributes |= state.focus == Focus::List ? A_REVERSE : A_UNDERLINE;
    drawLine(3 + static_cast<int>(i - top), line, attributes);
  }
  if (entries.empty()) drawLine(3, label(" (該当するファイルはありません)"), A_DIM);
}

int TerminalScreen::drawNameBox(int row, Focus focus) const {
  std::wstring boxLabel = label("ファイル名: ");
  int room = COLS - displayWidth(boxLabel) - 1;
  // The text shown whole, so that its ends are read as the ends of the name.
  std::size_t cursorAt = 0;
  std::wstring all = displayText(browser_.nameBox().text(),
                                 browser_.nameBox().textBeforeCursor().size(), cursorAt);
  // Keep the cursor in view, with a mark at each end where more is hidden.
  int cursorColumn = 0;
  std::wstring shown = windowAround(all, cursorAt, room, cursorColumn);
  drawLine(row, boxLabel);
  attr_t attributes = browser_.nameBox().marked() ? A_REVERSE : A_UNDERLINE;
  if (focus != Focus::NameBox) attributes = A_NORMAL;
  attron(attributes);
  mvaddnwstr(row, displayWidth(boxLabel), shown.c_str(), static_cast<int>(shown.size()));
  attroff(attributes);
  return displayWidth(boxLabel) + cursorColumn;
}
