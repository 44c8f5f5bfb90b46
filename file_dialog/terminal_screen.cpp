#include "file_dialog/terminal_screen.h"

#include <algorithm>
#include <string>

#include "file_dialog/display_text.h"

// Last: the terminal headers define macros with everyday names.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

std::wstring text(const std::string& bytes) { return displayText(bytes); }

/// Draws `line` at `row`, cut to the screen's width.
void drawLine(int row, const std::wstring& line, attr_t attributes = A_NORMAL) {
  attron(attributes);
  std::wstring fitted = fitToColumns(line, COLS);
  mvaddnwstr(row, 0, fitted.c_str(), static_cast<int>(fitted.size()));
  attroff(attributes);
}

}  // namespace

int TerminalScreen::listRows() const { return LINES - 7 > 1 ? LINES - 7 : 1; }

void TerminalScreen::draw(Focus focus) {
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

void TerminalScreen::drawEntries(Focus focus) {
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

void TerminalScreen::drawNameBox(int row, Focus focus) {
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

void TerminalScreen::placeCursor(Focus focus) {
  if (focus == Focus::NameBox) {
    curs_set(1);
    move(nameRow_, cursorColumn_);
  } else {
    curs_set(0);
  }
}
