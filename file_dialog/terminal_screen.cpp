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

}  // namespace

int TerminalScreen::listRows() const { return LINES - 7 > 1 ? LINES - 7 : 1; }

ScreenLayout TerminalScreen::draw(const DialogState& state) const {
  Focus focus = state.focus;
  if (state.redrawAll) clearok(curscr, TRUE);
  erase();
  if (!screenFits()) {
    drawLine(0, label("端末が小さすぎます (Esc: キャンセル)"));
    curs_set(0);
    refresh();
    return ScreenLayout{.tooSmall = true};
  }
  std::string heading = " " + request_.title;
  if (!request_.operation.empty()) heading += "  処理: " + request_.operation;
  drawLine(0, label(heading + " "), A_REVERSE | A_BOLD);
  std::wstring place = label("場所: ");
  drawLine(1, place + fitFromLeft(displayText(browser_.directory()), COLS - displayWidth(place)));
  mvhline(2, 0, ACS_HLINE, COLS);
  std::wstring selectedInFull = drawEntries(focus);
  int footer = LINES - 4;
  if (!browser_.message().empty())
    drawLine(footer, label(browser_.message()), A_BOLD);
  else if (!selectedInFull.empty())
    drawLine(footer, selectedInFull, A_BOLD);
  else
    mvhline(footer, 0, ACS_HLINE, COLS);
  std::wstring filter =
      label("ファイルの種類: " + request_.filterName + " (" + request_.filterPattern + ")");
  if (browser_.filtered()) filter += label("  / 絞り込み: ") + displayText(browser_.filter());
  drawLine(footer + 1, filter);
  int nameRow = footer + 2;
  int cursorColumn = drawNameBox(nameRow, focus);
  drawLine(footer + 3,
           label("Enter: 開く/選択  Tab: 一覧/ファイル名  Ctrl+L: 再描画  Esc: キャンセル"),
           A_DIM);
  if (focus == Focus::NameBox) {
    curs_set(1);
    move(nameRow, cursorColumn);
  } else {
    curs_set(0);
  }
  refresh();
  return ScreenLayout{.listTop = 3, .listRows = listRows(), .firstEntry = browser_.top(),
                      .nameRow = nameRow};
}

std::wstring TerminalScreen::drawEntries(Focus focus) const {
  const auto& entries = browser_.entries();
  auto rows = static_cast<std::size_t>(listRows());
  std::size_t top = browser_.top();
  // Flag, size and date as the room allows; the name takes the rest.
  const int flagColumns = 8, sizeColumns = 10, dateColumns = 16;
  bool withDate = COLS >= 60;
  bool withFlag = COLS >= 40;
  int detailColumns = sizeColumns + (withFlag ? flagColumns + 1 : 0) +
                      (withDate ? dateColumns + 2 : 0);
  int nameColumns = std::max(COLS - detailColumns - 3, 1);
  std::wstring selectedInFull;
  for (std::size_t i = top; i < entries.size() && i < top + rows; ++i) {
    EntryText text = describeEntry(entries[i]);
    std::wstring shown = fitToColumns(text.name, nameColumns);
    if (i == browser_.selected() && shown != text.name)
      selectedInFull = label("選択: ") + text.name;
    std::wstring line = L" " + leftAligned(shown, nameColumns) + L" ";
    if (withFlag) line += leftAligned(text.flag, flagColumns) + L" ";
    line += rightAligned(text.size, sizeColumns);
    if (withDate) line += L"  " + leftAligned(text.date, dateColumns);
    attr_t attributes = entries[i].isDirectory ? A_BOLD : A_NORMAL;
    if (i == browser_.selected()) attributes |= focus == Focus::List ? A_REVERSE : A_UNDERLINE;
    drawLine(3 + static_cast<int>(i - top), line, attributes);
  }
  if (entries.empty()) drawLine(3, label(" (該当するファイルはありません)"), A_DIM);
  return selectedInFull;
}

int TerminalScreen::drawNameBox(int row, Focus focus) const {
  std::wstring boxLabel = label("ファイル名: ");
  int room = COLS - displayWidth(boxLabel) - 1;
  std::wstring before = displayText(browser_.nameBox().textBeforeCursor());
  std::wstring all = displayText(browser_.nameBox().text());
  // Keep the cursor in view: show the end of what precedes it when long.
  std::wstring shown = displayWidth(before) < room ? fitToColumns(all, room)
                                                   : tailInColumns(before, room - 1);
  drawLine(row, boxLabel);
  attr_t attributes = browser_.nameBox().marked() ? A_REVERSE : A_UNDERLINE;
  if (focus != Focus::NameBox) attributes = A_NORMAL;
  attron(attributes);
  mvaddnwstr(row, displayWidth(boxLabel), shown.c_str(), static_cast<int>(shown.size()));
  attroff(attributes);
  return displayWidth(boxLabel) + std::min(displayWidth(before), room - 1);
}
