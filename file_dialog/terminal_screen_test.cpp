// What the terminal dialog shows, screen by screen: the dialog is brought
// into a state by the keys a person would press, composed for a terminal
// of a given size, and every row of the result is compared, looks included.
#include "file_dialog/terminal_screen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue/console_dialogue.h"
#include "platform/wide_path.h"
#include "tests/support/temp_dir.h"

namespace {

// Every entry's time: 2027-01-01 00:00 in UTC.
constexpr std::time_t kModified = 1798761600;

void setModified(const std::string& path) {
  timespec times[2] = {{kModified, 0}, {kModified, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string utf8(std::wstring_view text) {
  std::string bytes;
  for (wchar_t c : text) appendUtf8(bytes, static_cast<char32_t>(c));
  return bytes;
}

std::string lookMark(unsigned look) {
  std::string mark = "«";
  if (look & kReverse) mark += 'R';
  if (look & kUnderline) mark += 'U';
  if (look & kBold) mark += 'B';
  if (look & kDim) mark += 'D';
  return mark + "»";
}

/// The rows of `image` as a terminal `width` columns wide shows them, one
/// string a row: a later piece over an earlier one, a wide character in two
/// cells, a mark joined to the character before it. Where the look
/// changes, a mark says to what: «R» reverse, «U» underline, «B» bold, «D»
/// dim, together as «RB», back to plain as «». Blanks at a row's end are
/// left out where plain.
std::vector<std::string> shown(const ScreenImage& image, int width) {
  std::vector<std::string> rows;
  for (const ScreenRow& row : image.rows) {
    std::vector<std::wstring> cells(static_cast<std::size_t>(width), L" ");
    std::vector<unsigned> looks(static_cast<std::size_t>(width), kPlain);
    for (const ScreenPiece& piece : row) {
      int column = piece.column;
      for (wchar_t c : piece.text) {
        int columns = std::max(wcwidth(c), 0);
        if (columns == 0) {
          if (column > 0 && column <= width) cells[static_cast<std::size_t>(column - 1)] += c;
          continue;
        }
        if (column < 0 || column + columns > width) break;
        cells[static_cast<std::size_t>(column)] = std::wstring(1, c);
        looks[static_cast<std::size_t>(column)] = piece.look;
        if (columns == 2) {
          cells[static_cast<std::size_t>(column + 1)].clear();
          looks[static_cast<std::size_t>(column + 1)] = piece.look;
        }
        column += columns;
      }
    }
    std::string text;
    unsigned look = kPlain;
    for (std::size_t at = 0; at < cells.size(); ++at) {
      if (looks[at] != look) text += looks[at] == kPlain ? "«»" : lookMark(looks[at]);
      look = looks[at];
      text += utf8(cells[at]);
    }
    if (look != kPlain) text += "«»";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    rows.push_back(text);
  }
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const std::string& row : rows) all += row + "\n";
  return all;
}

/// A key as the dialog gets it: a typed character (Return, Tab, controls
/// too), or a named key.
struct Key {
  // Not explicit: the tables read better without the type.
  Key(const char* typed) : text(typed) {}
  Key(NamedKey named) : name(named), isNamed(true) {}
  std::string text;
  NamedKey name = NamedKey::Other;
  bool isNamed = false;
};

class TerminalScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const char* zone = std::getenv("TZ");
    zoneBefore_ = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    std::setlocale(LC_CTYPE, "C");
    if (zoneBefore_) setenv("TZ", zoneBefore_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

  /// A folder of its own with `names` in it: a name ending in '/' is a
  /// folder, the others files of 3 bytes; every entry dated kModified.
  std::string folderWith(const std::vector<std::string>& names) {
    std::string folder = dir.file(kFolder);
    mkdir(folder.c_str(), 0700);
    for (const std::string& name : names) {
      std::string path = folder + "/" + name;
      if (name.ends_with('/')) mkdir(path.c_str(), 0700);
      else writeBytes(path, Bytes(3, 1));
      setModified(path);
    }
    return folder;
  }

  /// The screen of `folder` after `keys`, on a terminal of `size`.
  void screenAfter(const std::string& folder, const std::vector<Key>& keys, TerminalSize size,
                   std::vector<std::string>& rows,
                   const FileDialogRequest& request = fileDialogRequest()) {
    FileBrowser browser(folder, request);
    DialogState state{browser};
    TerminalScreen screen(browser, request);
    for (const Key& key : keys) {
      state.layout = compose(screen, state, browser, size).layout;
      if (key.isNamed) {
        pressKey(state, KeyPress::of(key.name), state.layout.listRows);
        continue;
      }
      std::mbstate_t shift{};
      for (std::size_t at = 0; at < key.text.size();) {
        wchar_t c = 0;
        std::size_t length = std::mbrtowc(&c, key.text.data() + at, key.text.size() - at, &shift);
        ASSERT_TRUE(length > 0 && length <= key.text.size() - at) << "not a character: " << at;
        at += length;
        pressKey(state, KeyPress::typed(c), state.layout.listRows);
      }
    }
    ScreenImage image = compose(screen, state, browser, size);
    cursor = image.cursor;
    rows = shown(image, size.width);
  }

  /// As the dialog's loop composes: the selection kept in view first.
  static ScreenImage compose(const TerminalScreen& screen, const DialogState& state,
                             FileBrowser& browser, TerminalSize size) {
    browser.keepSelectionInView(static_cast<std::size_t>(screen.listRows(state, size)));
    return screen.compose(state, size);
  }

  // Long enough that every screen here shows its end only.
  static constexpr const char* kFolder =
      "the-folder-of-these-screens-whose-name-is-longer-than-any-screen-here-is-wide";
  TempDir dir;
  std::optional<ScreenPoint> cursor;

 private:
  std::optional<std::string> zoneBefore_;
};


/// A case: a folder, the keys pressed since the dialog opened, the size of
/// the terminal, and the whole screen then.
struct ScreenCase {
  const char* what;
  std::vector<std::string> names;  ///< see folderWith
  std::vector<Key> keys;
  TerminalSize size;
  /// Every row; "{dir}" stands for the folder's path.
  std::vector<std::string> rows;
  std::optional<ScreenPoint> cursor = std::nullopt;  ///< none: hidden
  /// Entries that are no plain file or folder, made in the folder.
  void (*more)(const std::string& folder) = nullptr;
};

void linksAndPipes(const std::string& folder) {
  ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
  struct Link {
    const char* name;
    const char* target;
  };
  for (Link link : {Link{"to-sub", "sub"}, Link{"to-b", "b.bin"}, Link{"dangling", "nowhere"}}) {
    std::string path = folder + "/" + link.name;
    ASSERT_EQ(symlink(link.target, path.c_str()), 0);
    setModified(path);
  }
  setModified(folder + "/pipe");
  writeBytes(folder + "/large.bin", Bytes(3 << 20, 1));
  setModified(folder + "/large.bin");
}

std::string replaced(std::string row, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = row.find(from, at)) != std::string::npos; at += to.size())
    row.replace(at, from.size(), to);
  return row;
}

const std::string kLongName = "head-" + std::string(60, 'n') + "-tail.bin";
const std::string kTyped = std::string(270, 'x');

const ScreenCase kScreens[] = {
    {"as it opens, wide enough for the whole location", {"sub/", "a.txt", "b.bin"}, {}, {110, 11},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: {dir}",
         "────────────────────────────────────────────────────────────────────────────────────────────────────── 3 件 ──",
         "«RB» ../                                                                                  <DIR>                  «»",
         "«B» sub/                                                                                 <DIR>  2027-01-01 00:00«»",
         " a.txt                                                                                  3 B  2027-01-01 00:00",
         " b.bin                                                                                  3 B  2027-01-01 00:00",
         "──────────────────────────────────────────────────────────────────────────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: *.*",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォルダー  Ctrl+R: 再読込  Esc: キャンセル«»"}},
    {"narrower: the dates give way", {"sub/", "a.txt", "b.bin"}, {}, {40, 10},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "──────────────────────────────── 3 件 ──",
         "«RB» ../                              <DIR>«»",
         "«B» sub/                             <DIR>«»",
         " a.txt                              3 B",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: *.*",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"}},
    {"narrower still: the flags give way, the title is cut", {"sub/", "a.txt", "b.bin"}, {}, {30, 9},
     {
         "«RB» 変換するファイ…  処理: 補数 «»",
         "場所: …any-screen-here-is-wide",
         "────────────────────── 3 件 ──",
         "«RB» ../                    <DIR>«»",
         "«B» sub/                   <DIR>«»",
         "──────────────────────────────",
         "ファイルの種類: ALL FORMAT (*…",
         "ファイル名: *.*",
         "«D»Enter: 開く/選択  Tab: 補完  …«»"}},
    {"the start of a name underlines the one file it leads to", {"sub/", "a.txt", "b.bin"}, {"b."}, {40, 10},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "───────────────────────────────── 3/3 ──",
         "«B» sub/                             <DIR>«»",
         " a.txt                              3 B",
         "«U» b.bin                              3 B«»",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: «U»b.«»",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"},
     ScreenPoint{8, 14}},
    {"moved in the list: reversed, its name in the box", {"sub/", "a.txt", "b.bin"},
     {NamedKey::Down, NamedKey::Down}, {40, 10},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "───────────────────────────────── 2/3 ──",
         "«B» ../                              <DIR>«»",
         "«B» sub/                             <DIR>«»",
         "«R» a.txt                              3 B«»",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: a.txt",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"}},
    {"a text that names nothing highlights nothing", {"sub/", "a.txt", "plain.txt"}, {"plx"}, {40, 10},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "───────────────────────────────── 3/3 ──",
         "«B» sub/                             <DIR>«»",
         " a.txt                              3 B",
         " plain.txt                          3 B",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: «U»plx«»",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"},
     ScreenPoint{8, 15}},
    {"blanks before a name are no part of it for the highlight", {"sub/", "a.txt", "plain.txt"}, {"  pl"}, {40, 10},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "───────────────────────────────── 3/3 ──",
         "«B» sub/                             <DIR>«»",
         " a.txt                              3 B",
         "«U» plain.txt                          3 B«»",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: «U»\\x20\\x20pl«»",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"},
     ScreenPoint{8, 22}},
    {"a filter of one character in force", {"sub/", "a.txt", "ab.txt", "日.txt", "b.bin"}, {"?.txt", "\r"}, {60, 11},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …ens-whose-name-is-longer-than-any-screen-here-is-wide",
         "──────────────────────────────────────────────────── 3 件 ──",
         "«B» ../                                <DIR>                  «»",
         "«B» sub/                               <DIR>  2027-01-01 00:00«»",
         " a.txt                                3 B  2027-01-01 00:00",
         " 日.txt                               3 B  2027-01-01 00:00",
         "────────────────────────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)  / 絞り込み: ?.txt",
         "ファイル名: «R»?.txt«»",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォルダー  Ctrl+R: 再読込…«»"},
     ScreenPoint{9, 17}},
    {"directories first, names in the order people expect",
     {"Zdir/", "adir/", "sub/", "file10", "File2", "file1", "b.bin", "a.txt"}, {}, {40, 15},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "──────────────────────────────── 8 件 ──",
         "«RB» ../                              <DIR>«»",
         "«B» adir/                            <DIR>«»",
         "«B» sub/                             <DIR>«»",
         "«B» Zdir/                            <DIR>«»",
         " a.txt                              3 B",
         " b.bin                              3 B",
         " file1                              3 B",
         " File2                              3 B",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: *.*",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"}},
    {"what the entries are, a long name shortened", {"sub/", "b.bin", kLongName}, {}, {60, 16},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …ens-whose-name-is-longer-than-any-screen-here-is-wide",
         "──────────────────────────────────────────────────── 8 件 ──",
         "«RB» ../                                <DIR>                  «»",
         "«B» sub/                               <DIR>  2027-01-01 00:00«»",
         "«B» to-sub@ -> sub                     <DIR>  2027-01-01 00:00«»",
         " b.bin                                3 B  2027-01-01 00:00",
         " dangling@ -> nowhere          リンク切れ",
         " head-nnnnnnnnnnnnnn…                 3 B  2027-01-01 00:00",
         " large.bin                        3.0 MiB  2027-01-01 00:00",
         " pipe|                             <FIFO>  2027-01-01 00:00",
         " to-b@ -> b.bin                       3 B  2027-01-01 00:00",
         "────────────────────────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: *.*",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォルダー  Ctrl+R: 再読込…«»"},
     {}, linksAndPipes},
    {"the highlighted name shortened in the list shows whole below it", {"sub/", "b.bin", kLongName}, {"head"}, {60, 12},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …ens-whose-name-is-longer-than-any-screen-here-is-wide",
         "───────────────────────────────────────────────────── 3/3 ──",
         "«B» ../                                <DIR>                  «»",
         "«B» sub/                               <DIR>  2027-01-01 00:00«»",
         " b.bin                                3 B  2027-01-01 00:00",
         "«U» head-nnnnnnnnnnnnnn…                 3 B  2027-01-01 00:00«»",
         "«B»選択: head-nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn«»",
         "«B»nnnnnnnnnnn-tail.bin«»",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: «U»head«»",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォルダー  Ctrl+R: 再読込…«»"},
     ScreenPoint{10, 16}},
    {"a path past the limit: said below the list, the name box scrolled", {"sub/"}, {kTyped.c_str(), "\r"}, {40, 10},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "──────────────────────────────── 1 件 ──",
         "«B» ../                              <DIR>«»",
         "«B» sub/                             <DIR>«»",
         "«B»パスが長すぎます: 374 バイト (上限 255 «»",
         "«B»バイト)«»",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: «U»…xxxxxxxxxxxxxxxxxxxxxxxxx«»",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"},
     ScreenPoint{8, 38}},
    {"the start of a long name in the box: the hidden end marked", {"sub/"}, {kTyped.c_str(), NamedKey::Home}, {40, 10},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "──────────────────────────────── 1 件 ──",
         "«B» ../                              <DIR>«»",
         "«B» sub/                             <DIR>«»",
         "",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: «U»xxxxxxxxxxxxxxxxxxxxxxxxxx…«»",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"},
     ScreenPoint{8, 12}},
    {"names that look alike told apart", {"trailing.bin ", "trailing.bin", "\\x1B.bin", "\x1B.bin", "\u30D1.dat", "\u30CF\u309A.dat"}, {}, {40, 14},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "──────────────────────────────── 6 件 ──",
         "«RB» ../                              <DIR>«»",
         " \\x1B.bin                           3 B",
         " \\\\x1B.bin                          3 B",
         " trailing.bin                       3 B",
         " trailing.bin\\x20                   3 B",
         " パ.dat             分解形          3 B",
         " パ.dat                             3 B",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: *.*",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"}},
    {"decomposed names joined, a joined emoji whole", {"\u304B\u3099\u304D\u3099\u304F\u3099_\u30CF\u309A\u30B9.txt", "\u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165", "\U0001F468\u200D\U0001F469.txt"}, {}, {40, 11},
     {
         "«RB» 変換するファイルを指定  処理: 補数 «»",
         "場所: …nger-than-any-screen-here-is-wide",
         "──────────────────────────────── 3 件 ──",
         "«RB» ../                              <DIR>«»",
         " 한국어             分解形          3 B",
         " がぎぐ_パス.txt    分解形          3 B",
         " 👨‍👩.txt                           3 B",
         "────────────────────────────────────────",
         "ファイルの種類: ALL FORMAT (*.*)",
         "ファイル名: *.*",
         "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»"}},
};

TEST_F(TerminalScreenTest, ShowsTheWholeDialog) {
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.what);
    std::string folder = folderWith(c.names);
    if (c.more) c.more(folder);
    std::vector<std::string> expected;
    for (const std::string& row : c.rows) expected.push_back(replaced(row, "{dir}", folder));
    std::vector<std::string> rows;
    screenAfter(folder, c.keys, c.size, rows);
    EXPECT_EQ(joined(rows), joined(expected));
    EXPECT_EQ(cursor.has_value(), c.cursor.has_value());
    if (cursor && c.cursor) {
      EXPECT_EQ(cursor->row, c.cursor->row);
      EXPECT_EQ(cursor->column, c.cursor->column);
    }
    std::filesystem::remove_all(folder);
  }
}

// While the folder it opens in is read, the dialog shows all but the
// entries, the reading over the status row; what is typed meanwhile shows
// in the name box, the cursor after it.
TEST_F(TerminalScreenTest, WhileTheFirstFolderIsRead) {
  TerminalSize size{40, 10};
  const std::string folder = "/the/folder/being-read";
  std::vector<std::string> expected = {
      "«RB» 変換するファイルを指定  処理: 補数 «»",
      "場所: /the/folder/being-read",
      "────────────────────────────────────────",
      "",
      "",
      "",
      "«B»(Esc: 中止) フォルダーを読み込んでいま…«»",
      "ファイルの種類: ALL FORMAT (*.*)",
      "ファイル名: «U»b.bin«»",
      "«D»Enter: 開く/選択  Tab: 補完  ←→: フォル…«»",
  };
  ScreenImage image = TerminalScreen::composeOpening(fileDialogRequest(), folder, size);
  EXPECT_FALSE(image.cursor) << "nothing typed yet";
  EXPECT_EQ(image.layout.nameRow, 8);
  std::vector<std::string> before = shown(image, size.width);
  EXPECT_EQ(before[8], "ファイル名: *.*");
  EXPECT_EQ(before[6], before[2]) << "a line below the list as above it";
  // As the dialog's loop draws them over it.
  std::optional<ScreenLine> reading = TerminalScreen::readingLine(512, size);
  NameBox typed;
  for (const char* c : {"b", ".", "b", "i", "n"}) typed.type(c);
  std::optional<ScreenLine> typing = TerminalScreen::typingLine(typed, size);
  ASSERT_TRUE(reading && typing);
  for (const ScreenLine* line : {&*reading, &*typing})
    image.rows[static_cast<std::size_t>(line->row)] = line->pieces;
  EXPECT_EQ(joined(shown(image, size.width)), joined(expected));
  EXPECT_EQ(typing->cursorColumn, 17);
  EXPECT_FALSE(reading->cursorColumn);

  ScreenImage small = TerminalScreen::composeOpening(fileDialogRequest(), folder, {23, 10});
  EXPECT_TRUE(small.layout.tooSmall);
  EXPECT_EQ(shown(small, 23)[1], "Esc: キャンセル");
  EXPECT_FALSE(TerminalScreen::typingLine(typed, {23, 10}));
}

// The header keeps the operation and its value whole; the title gives way
// first, cut with a mark while a column is left for it. Where none is left
// (the room is zero) or less, the operation stands alone: the widths around
// that point for each length of the operation's text, and the widths the
// dialog is commonly seen at.
TEST_F(TerminalScreenTest, HeaderGivesWayTitleFirst) {
  struct Case {
    Operation operation;
    std::int32_t value;
    int width;
    const char* header;
  };
  const Case cases[] = {
      // "  処理: 加算減算 +300 (+44)" takes 27 columns: no room left at 29.
      {Operation::AddSubtract, 300, 28, "«RB» 加算減算 +300 (+44) «»"},
      {Operation::AddSubtract, 300, 29, "«RB» 加算減算 +300 (+44) «»"},
      {Operation::AddSubtract, 300, 30, "«RB» …  処理: 加算減算 +300 (+44) «»"},
      {Operation::AddSubtract, 300, 31, "«RB» …  処理: 加算減算 +300 (+44) «»"},
      {Operation::AddSubtract, 300, 32, "«RB» 変…  処理: 加算減算 +300 (+44) «»"},
      {Operation::AddSubtract, 300, 100, "«RB» 変換するファイルを指定  処理: 加算減算 +300 (+44) «»"},
      // "  処理: 加算減算 +256 (変化なし)" takes 32: none left at 34.
      {Operation::AddSubtract, 256, 33, "«RB» 加算減算 +256 (変化なし) «»"},
      {Operation::AddSubtract, 256, 34, "«RB» 加算減算 +256 (変化なし) «»"},
      {Operation::AddSubtract, 256, 35, "«RB» …  処理: 加算減算 +256 (変化なし) «»"},
      {Operation::AddSubtract, 256, 100, "«RB» 変換するファイルを指定  処理: 加算減算 +256 (変化なし) «»"},
      // The longest: 39 columns, none left at 41.
      {Operation::AddSubtract, -2147483647 - 1, 40, "«RB» 加算減算 -2147483648 (変化なし) «»"},
      {Operation::AddSubtract, -2147483647 - 1, 41, "«RB» 加算減算 -2147483648 (変化なし) «»"},
      {Operation::AddSubtract, -2147483647 - 1, 42, "«RB» …  処理: 加算減算 -2147483648 (変化なし) «»"},
      // Shorter ones leave the title room on every screen that fits.
      {Operation::AddSubtract, -100, 24, "«RB» …  処理: 加算減算 -100 «»"},
      {Operation::AddSubtract, -100, 44, "«RB» 変換するファイルを指…  処理: 加算減算 -100 «»"},
      {Operation::AddSubtract, -100, 45, "«RB» 変換するファイルを指定  処理: 加算減算 -100 «»"},
      {Operation::Complement, 0, 24, "«RB» 変換する…  処理: 補数 «»"},
  };
  std::string folder = folderWith({"a.txt"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.width) + " columns");
    std::vector<std::string> rows;
    screenAfter(folder, {}, {c.width, 10}, rows, fileDialogRequest(c.operation, c.value));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), c.header);
  }
}

// Either dimension alone makes the screen too small; the smallest that
// holds the dialog is 24 columns by 8 rows. Too small, the way out shows
// whole on a row of its own where there are two, first where there is one;
// each text at the width it just fits and a column either side.
TEST_F(TerminalScreenTest, TooSmallScreensShowTheWayOut) {
  struct Case {
    TerminalSize size;
    std::vector<std::string> rows;  ///< the first rows; the rest are empty
  };
  const std::string tooSmall = "端末が小さすぎます", wayOut = "Esc: キャンセル";
  const Case cases[] = {
      {{23, 30}, {tooSmall, wayOut}},
      {{100, 7}, {tooSmall, wayOut}},
      {{24, 7}, {tooSmall, wayOut}},
      {{23, 8}, {tooSmall, wayOut}},
      {{20, 6}, {tooSmall, wayOut}},
      // The message takes 18 columns.
      {{19, 2}, {tooSmall, wayOut}},
      {{18, 2}, {tooSmall, wayOut}},
      {{17, 2}, {"端末が小さすぎま…", wayOut}},
      // The way out takes 15.
      {{16, 2}, {"端末が小さすぎ…", wayOut}},
      {{15, 2}, {"端末が小さすぎ…", wayOut}},
      {{14, 2}, {"端末が小さす…", "Esc: キャンセ…"}},
      // On one row, both take 35, the way out first.
      {{40, 1}, {"Esc: キャンセル  端末が小さすぎます"}},
      {{36, 1}, {"Esc: キャンセル  端末が小さすぎます"}},
      {{35, 1}, {"Esc: キャンセル  端末が小さすぎます"}},
      {{34, 1}, {"Esc: キャンセル  端末が小さすぎま…"}},
      {{20, 1}, {"Esc: キャンセル  端…"}},
  };
  std::string folder = folderWith({"sub/", "a.txt"});
  FileDialogRequest request = fileDialogRequest();
  FileBrowser browser(folder, request);
  DialogState state{browser};
  TerminalScreen screen(browser, request);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    ScreenImage image = screen.compose(state, c.size);
    std::vector<std::string> expected = c.rows;
    expected.resize(static_cast<std::size_t>(c.size.height));
    EXPECT_EQ(joined(shown(image, c.size.width)), joined(expected));
    EXPECT_TRUE(image.layout.tooSmall);
    EXPECT_FALSE(image.cursor) << "no cursor where nothing can be typed";
  }
  for (TerminalSize fits : {TerminalSize{24, 8}, TerminalSize{24, 30}, TerminalSize{100, 8}}) {
    SCOPED_TRACE(std::to_string(fits.width) + "x" + std::to_string(fits.height));
    ScreenImage image = screen.compose(state, fits);
    EXPECT_FALSE(image.layout.tooSmall);
    EXPECT_EQ(shown(image, fits.width)[static_cast<std::size_t>(fits.height - 2)],
              "ファイル名: *.*");
  }
}

// While a folder is read, a line over the status row says so, the way out
// first so that a narrow screen shows it too.
TEST_F(TerminalScreenTest, ReadingLineShowsTheWayOutFirst) {
  struct Case {
    TerminalSize size;
    int row;
    std::string shown;
  };
  const Case cases[] = {
      {{100, 30}, 26, "«B»(Esc: 中止) フォルダーを読み込んでいます... 1200 件«»"},
      {{40, 10}, 6, "«B»(Esc: 中止) フォルダーを読み込んでいま…«»"},
      {{24, 8}, 4, "«B»(Esc: 中止) フォルダー…«»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    std::optional<ScreenLine> line = TerminalScreen::readingLine(1200, c.size);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->row, c.row);
    ScreenImage image;
    image.rows = {line->pieces};
    EXPECT_EQ(shown(image, c.size.width).front(), c.shown);
  }
  EXPECT_FALSE(TerminalScreen::readingLine(1200, {23, 30})) << "too small: the way out is shown";
}

}  // namespace
