#include "file_dialog/terminal_screen.h"

#include <algorithm>
#include <string>

#include "file_dialog/display_text.h"
#include "file_dialog/entry_text.h"

namespace {

/// One of byteturn's own texts; names and paths go through displayText.
std::wstring label(const std::string& bytes) { return labelText(bytes); }

/// Puts `text` at `column` of `row`, as it stands; nothing off the screen.
void put(ScreenImage& image, int row, int column, std::wstring text, unsigned look = kPlain) {
  if (row < 0 || row >= static_cast<int>(image.rows.size())) return;
  image.rows[static_cast<std::size_t>(row)].push_back(
      ScreenPiece{.column = column, .text = std::move(text), .look = look});
}

/// A row's text from its first column, cut to the screen's width.
ScreenPiece lineOf(const std::wstring& line, TerminalSize size, unsigned look = kPlain) {
  return ScreenPiece{.column = 0, .text = fitToColumns(line, size.width), .look = look};
}

void drawLine(ScreenImage& image, TerminalSize size, int row, const std::wstring& line,
              unsigned look = kPlain) {
  if (row < 0 || row >= static_cast<int>(image.rows.size())) return;
  image.rows[static_cast<std::size_t>(row)].push_back(lineOf(line, size, look));
}

/// A horizontal line across the whole of `row`.
void drawRule(ScreenImage& image, TerminalSize size, int row) {
  if (row < 0 || row >= static_cast<int>(image.rows.size())) return;
  image.rows[static_cast<std::size_t>(row)].push_back(
      ScreenPiece{.column = 0,
                  .text = std::wstring(static_cast<std::size_t>(std::max(size.width, 0)), L'\u2500'),
                  .rule = true});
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

bool screenFits(TerminalSize size) { return size.height >= 8 && size.width >= 24; }

// Flag, size and date as the room allows; the name takes the rest.
constexpr int kFlagColumns = 8, kSizeColumns = 10, kDateColumns = 16;
bool withDate(TerminalSize size) { return size.width >= 60; }
bool withFlag(TerminalSize size) { return size.width >= 40; }
int nameColumns(TerminalSize size) {
  int details = kSizeColumns + (withFlag(size) ? kFlagColumns + 1 : 0) +
                (withDate(size) ? kDateColumns + 2 : 0);
  return std::max(size.width - details - 3, 1);
}

// The rows the list keeps however long the status.
constexpr int kLeastListRows = 2;
// The rows besides the list and the status: header 3, filter, name, help.
constexpr int kFixedRows = 6;

/// The name box showing `box` on `row`, marked as having the focus when
/// `focused`; the column of its cursor.
int composeNameBox(ScreenRow& row, const NameBox& box, bool focused, TerminalSize size) {
  std::wstring boxLabel = label("ファイル名: ");
  int room = size.width - displayWidth(boxLabel) - 1;
  // The text shown whole, so that its ends are read as the ends of the name.
  std::size_t cursorAt = 0;
  std::wstring all = displayText(box.text(), box.textBeforeCursor().size(), cursorAt);
  // Keep the cursor in view, with a mark at each end where more is hidden.
  int cursorColumn = 0;
  std::wstring shown = windowAround(all, cursorAt, room, cursorColumn);
  row.push_back(lineOf(boxLabel, size));
  unsigned look = box.marked() ? kReverse : kUnderline;
  if (!focused) look = kPlain;
  row.push_back(ScreenPiece{.column = displayWidth(boxLabel), .text = shown, .look = look});
  return displayWidth(boxLabel) + cursorColumn;
}

/// The header's first rows: the title and the operation, the location
/// (`directory`), and the line below them.
void composeTitleAndPlace(ScreenImage& image, const FileDialogRequest& request,
                          const std::string& directory, TerminalSize size) {
  // The operation and its value stay whole; the title gives way first.
  std::wstring operation =
      request.operation.empty() ? L"" : label("  処理: " + request.operation);
  std::wstring title = label(request.title);
  int room = size.width - displayWidth(operation) - 2;
  std::wstring heading = L" " + fitToColumns(title, std::max(room, 0)) + operation + L" ";
  if (room < 1) heading = L" " + label(request.operation) + L" ";
  drawLine(image, size, 0, heading, kReverse | kBold);
  std::wstring place = label("場所: ");
  drawLine(image, size, 1,
           place + fitFromLeft(displayText(directory), size.width - displayWidth(place)));
  drawRule(image, size, 2);
}

/// What a screen too small for the dialog shows.
ScreenImage tooSmall(TerminalSize size) {
  ScreenImage image;
  image.rows.resize(static_cast<std::size_t>(std::max(size.height, 0)));
  // The way out shows whole however narrow: on a row of its own.
  if (size.height >= 2) {
    drawLine(image, size, 0, label("端末が小さすぎます"));
    drawLine(image, size, 1, label("Esc: キャンセル"));
  } else {
    drawLine(image, size, 0, label("Esc: キャンセル  端末が小さすぎます"));
  }
  image.layout = ScreenLayout{.tooSmall = true};
  return image;
}

/// The filter's row at `row` and, below the name box's, the key help.
void composeFooter(ScreenImage& image, const std::wstring& filter, int row, TerminalSize size) {
  drawLine(image, size, row, filter);
  drawLine(image, size, row + 2,
           label("Enter: 開く/選択  Tab: 補完  ←→: フォルダー  Ctrl+R: 再読込  Esc: キャンセル"),
           kDim);
}

std::wstring filterText(const FileDialogRequest& request) {
  return label("ファイルの種類: " + request.filterName + " (" + request.filterPattern + ")");
}

}  // namespace

std::optional<std::size_t> TerminalScreen::highlighted(const DialogState& state) const {
  if (browser_.entries().empty()) return std::nullopt;
  if (state.focus == Focus::List) return browser_.selected();
  return browser_.nameBoxTarget();
}

std::vector<std::wstring> TerminalScreen::statusRows(const DialogState& state,
                                                     TerminalSize size) const {
  std::wstring status;
  if (!browser_.message().empty()) {
    status = label(browser_.message());
  } else if (std::optional<std::size_t> entry = highlighted(state)) {
    std::wstring name = describeEntry(browser_.entries()[*entry]).name;
    if (displayWidth(name) > nameColumns(size)) status = label("選択: ") + name;
  }
  if (status.empty()) return {};
  int most = std::max(size.height - kFixedRows - kLeastListRows, 1);
  std::vector<std::wstring> rows = wrapToColumns(status, size.width);
  if (static_cast<int>(rows.size()) > most) {
    rows.resize(static_cast<std::size_t>(most));
    // Cut, with the ellipsis at the end of the last row.
    rows.back() = fitToColumns(
        rows.back() + std::wstring(static_cast<std::size_t>(size.width), L' '), size.width);
  }
  return rows;
}

int TerminalScreen::listRows(const DialogState& state, TerminalSize size) const {
  int status = std::max(static_cast<int>(statusRows(state, size).size()), 1);
  return std::max(size.height - kFixedRows - status, 1);
}

void TerminalScreen::composeHeader(ScreenImage& image, TerminalSize size) const {
  composeTitleAndPlace(image, request_, browser_.directory(), size);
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
  if (displayWidth(counted) + 2 <= size.width) {
    std::wstring fitted = fitToColumns(counted, size.width);
    put(image, 2, size.width - 2 - displayWidth(fitted), fitted);
  }
}

ScreenImage TerminalScreen::compose(const DialogState& state, TerminalSize size) const {
  if (!screenFits(size)) return tooSmall(size);
  ScreenImage image;
  image.rows.resize(static_cast<std::size_t>(size.height));
  Focus focus = state.focus;
  composeHeader(image, size);
  int rows = listRows(state, size);
  composeEntries(image, state, rows, size);
  int footer = 3 + rows;
  std::vector<std::wstring> status = statusRows(state, size);
  if (status.empty()) {
    drawRule(image, size, footer);
    ++footer;
  }
  for (const std::wstring& line : status) drawLine(image, size, footer++, line, kBold);
  std::wstring filter = filterText(request_);
  if (browser_.filtered()) filter += label("  / 絞り込み: ") + displayText(browser_.filter());
  composeFooter(image, filter, footer, size);
  int nameRow = footer + 1;
  int cursorColumn = composeNameBox(image.rows[static_cast<std::size_t>(nameRow)],
                                    browser_.nameBox(), focus == Focus::NameBox, size);
  if (focus == Focus::NameBox) image.cursor = ScreenPoint{nameRow, cursorColumn};
  image.layout = ScreenLayout{.listTop = 3, .listRows = rows, .firstEntry = browser_.top(),
                              .nameRow = nameRow};
  return image;
}

ScreenImage TerminalScreen::composeOpening(const FileDialogRequest& request,
                                           const std::string& directory, TerminalSize size) {
  if (!screenFits(size)) return tooSmall(size);
  ScreenImage image;
  image.rows.resize(static_cast<std::size_t>(size.height));
  composeTitleAndPlace(image, request, directory, size);
  // Nothing listed yet; the status row below the list, which the reading
  // line takes.
  int footer = size.height - 4;
  drawRule(image, size, footer);
  composeFooter(image, filterText(request), footer + 1, size);
  composeNameBox(image.rows[static_cast<std::size_t>(footer + 2)], NameBox(request.initialName),
                 false, size);
  image.layout = ScreenLayout{.listTop = 3, .listRows = 0, .nameRow = footer + 2};
  return image;
}

std::optional<ScreenLine> TerminalScreen::typingLine(const NameBox& typed, TerminalSize size) {
  if (!screenFits(size)) return std::nullopt;
  ScreenLine line{.row = size.height - 2};
  line.cursorColumn = composeNameBox(line.pieces, typed, true, size);
  return line;
}

std::optional<ScreenLine> TerminalScreen::readingLine(std::size_t entriesSoFar,
                                                      TerminalSize size) {
  if (!screenFits(size)) return std::nullopt;
  // The way out first, so that a narrow screen still shows it.
  return ScreenLine{.row = size.height - 4,
                    .pieces = {lineOf(label("(Esc: 中止) フォルダーを読み込んでいます... " +
                                            std::to_string(entriesSoFar) + " 件"),
                                      size, kBold)}};
}

void TerminalScreen::composeEntries(ScreenImage& image, const DialogState& state, int rows,
                                    TerminalSize size) const {
  const auto& entries = browser_.entries();
  std::size_t top = browser_.top();
  std::optional<std::size_t> marked = highlighted(state);
  int columns = nameColumns(size);
  for (std::size_t i = top; i < entries.size() && i < top + static_cast<std::size_t>(rows); ++i) {
    EntryText text = describeEntry(entries[i]);
    std::wstring line = L" " + leftAligned(fitToColumns(text.name, columns), columns) + L" ";
    if (withFlag(size)) line += leftAligned(text.flag, kFlagColumns) + L" ";
    line += rightAligned(text.size, kSizeColumns);
    if (withDate(size)) line += L"  " + leftAligned(text.date, kDateColumns);
    unsigned look = entries[i].isDirectory ? kBold : kPlain;
    if (marked == i) look |= state.focus == Focus::List ? kReverse : kUnderline;
    drawLine(image, size, 3 + static_cast<int>(i - top), line, look);
  }
  if (entries.empty()) drawLine(image, size, 3, label(" (該当するファイルはありません)"), kDim);
}

