#include "file_dialog/file_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/scoped_locale.h"
#include "tests/support/temp_dir.h"

#include "dialogue/console_dialogue.h"

namespace {

// The dialogs are tested with what the dialogue really asks of them.
FileDialogRequest request() { return fileDialogRequest(); }

std::vector<std::string> names(const FileBrowser& browser) {
  std::vector<std::string> names;
  for (const auto& entry : browser.entries()) names.push_back(entry.name);
  return names;
}

void select(FileBrowser& browser, const std::string& name) {
  browser.selectFirst();
  while (browser.entries()[browser.selected()].name != name) {
    std::size_t before = browser.selected();
    browser.moveSelection(1);
    ASSERT_NE(browser.selected(), before) << name << " not listed";
  }
}

class FileBrowserTest : public testing::Test {
 protected:
  FileBrowserTest() {
    mkdir(dir.file("zeta").c_str(), 0700);
    mkdir(dir.file("alpha").c_str(), 0700);
    writeBytes(dir.file("b.txt"), {1, 2, 3});
    writeBytes(dir.file("a.bin"), {1});
    writeBytes(dir.file(".hidden"), {});
    writeBytes(dir.file("alpha/inside.dat"), {9});
  }
  static void type(FileBrowser& browser, const std::string& text) {
    for (char c : text) browser.nameBox().type(std::string(1, c));
  }

  TempDir dir;
};

TEST_F(FileBrowserTest, ListsParentThenDirectoriesThenFilesHiddenIncluded) {
  FileBrowser browser(dir.path(), request());
  EXPECT_EQ(names(browser),
            (std::vector<std::string>{"..", "alpha", "zeta", ".hidden", "a.bin", "b.txt"}));
  EXPECT_TRUE(browser.entries()[1].isDirectory);
  EXPECT_EQ(browser.entries()[5].size, 3u);
  EXPECT_EQ(browser.nameBox().text(), "*.*");
  EXPECT_EQ(browser.filter(), "*.*");
}

TEST_F(FileBrowserTest, RootHasNoParentEntry) {
  FileBrowser browser("/", request());
  ASSERT_FALSE(browser.entries().empty());
  EXPECT_NE(browser.entries()[0].name, "..");
}

TEST_F(FileBrowserTest, EntersDirectoriesGoesUpAndChoosesAFile) {
  FileBrowser browser(dir.path(), request());
  select(browser, "alpha");
  EXPECT_EQ(browser.activateSelected(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.directory(), dir.file("alpha"));
  EXPECT_EQ(names(browser), (std::vector<std::string>{"..", "inside.dat"}));

  select(browser, "..");
  browser.activateSelected();
  EXPECT_EQ(browser.directory(), dir.path());
  EXPECT_EQ(browser.entries()[browser.selected()].name, "alpha") << "the way back is selected";

  select(browser, "b.txt");
  ASSERT_EQ(browser.activateSelected(), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->path, dir.file("b.txt"));
  EXPECT_EQ(browser.choice()->name, "b.txt");
}

TEST_F(FileBrowserTest, TypedNamesAreTakenFromTheShownDirectoryOrAsAbsolute) {
  FileBrowser browser(dir.path(), request());
  type(browser, "alpha/inside.dat");
  ASSERT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->path, dir.file("alpha/inside.dat"));
  EXPECT_EQ(browser.choice()->name, "inside.dat");

  FileBrowser other("/", request());
  type(other, dir.file("not-there-yet"));
  ASSERT_EQ(other.activateNameBox(), FileBrowser::Outcome::Chosen) << "a new name is accepted";
  EXPECT_EQ(other.choice()->path, dir.file("not-there-yet"));
}

TEST_F(FileBrowserTest, TypedDirectoryIsOpened) {
  FileBrowser browser(dir.path(), request());
  type(browser, "zeta");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::ToList);
  EXPECT_EQ(browser.directory(), dir.file("zeta"));
  EXPECT_EQ(browser.nameBox().text(), "*.*");
}

TEST_F(FileBrowserTest, WildcardInTheNameBoxFiltersFilesButKeepsDirectories) {
  FileBrowser browser(dir.path(), request());
  type(browser, "*.bin");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.filter(), "*.bin");
  EXPECT_EQ(names(browser), (std::vector<std::string>{"..", "alpha", "zeta", "a.bin"}));
  type(browser, "nothing*");
  browser.activateNameBox();
  EXPECT_EQ(names(browser), (std::vector<std::string>{"..", "alpha", "zeta"}));
}

TEST_F(FileBrowserTest, PatternAfterADirectoryOpensItFiltered) {
  writeBytes(dir.file("alpha/more.dat"), {1});
  writeBytes(dir.file("alpha/other.bin"), {1});
  FileBrowser browser(dir.path(), request());
  EXPECT_FALSE(browser.filtered());
  type(browser, "alpha/*.dat");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.directory(), dir.file("alpha"));
  EXPECT_EQ(browser.filter(), "*.dat");
  EXPECT_TRUE(browser.filtered());
  EXPECT_EQ(names(browser), (std::vector<std::string>{"..", "inside.dat", "more.dat"}));
  EXPECT_EQ(browser.nameBox().text(), "*.dat");

  FileBrowser absolute("/", request());
  type(absolute, dir.file("*.bin"));
  absolute.activateNameBox();
  EXPECT_EQ(absolute.directory(), dir.path());
  EXPECT_EQ(names(absolute), (std::vector<std::string>{"..", "alpha", "zeta", "a.bin"}));

  type(absolute, "nowhere/*.bin");
  absolute.activateNameBox();
  EXPECT_EQ(absolute.directory(), dir.path()) << "a directory that cannot be opened";
  EXPECT_FALSE(absolute.message().empty());
}

TEST_F(FileBrowserTest, APatternDoesNotFollowIntoAnotherDirectory) {
  FileBrowser browser(dir.path(), request());
  type(browser, "*.bin");
  browser.activateNameBox();
  select(browser, "alpha");
  browser.activateSelected();
  EXPECT_EQ(browser.filter(), "*.*");
  EXPECT_FALSE(browser.filtered());
  EXPECT_EQ(browser.nameBox().text(), "*.*") << "the box no longer shows the old pattern";
  EXPECT_EQ(names(browser), (std::vector<std::string>{"..", "inside.dat"}));
}

TEST_F(FileBrowserTest, TildeIsTheHomeDirectory) {
  const char* saved = std::getenv("HOME");
  std::string before = saved != nullptr ? saved : "";
  setenv("HOME", dir.path().c_str(), 1);
  FileBrowser browser("/", request());
  type(browser, "~");
  browser.activateNameBox();
  EXPECT_EQ(browser.directory(), dir.path());
  type(browser, "~/alpha/inside.dat");
  ASSERT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->path, dir.file("alpha/inside.dat"));
  FileBrowser other("/", request());
  type(other, "~/*.txt");
  other.activateNameBox();
  EXPECT_EQ(names(other), (std::vector<std::string>{"..", "alpha", "zeta", "b.txt"}));
  if (saved != nullptr) setenv("HOME", before.c_str(), 1); else unsetenv("HOME");
}

TEST_F(FileBrowserTest, AnExactNameIsNotTakenForTheStartOfAnother) {
  writeBytes(dir.file("a.bin.bak"), {1});
  writeBytes(dir.file("a"), {1});
  FileBrowser browser(dir.path(), request());
  type(browser, "a");
  ASSERT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->path, dir.file("a"));
}

TEST_F(FileBrowserTest, EmptyNameBoxDoesNothing) {
  FileBrowser browser(dir.path(), request());
  browser.nameBox().backspace();
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Stay);
  EXPECT_FALSE(browser.choice().has_value());
}

TEST_F(FileBrowserTest, PathOverTheLimitIsSaidAndLongNamesAreCut) {
  FileBrowser browser(dir.path(), request());
  std::string name(255 - dir.path().size() - 1, 'x');  // the path is 255 bytes
  type(browser, name + "y");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Stay) << "the dialog stays";
  EXPECT_FALSE(browser.choice().has_value());
  EXPECT_NE(browser.message().find("パスが長すぎます: 256 バイト (上限 255 バイト)"),
            std::string::npos) << browser.message();
  browser.nameBox().backspace();
  browser.followNameBox();
  EXPECT_EQ(browser.message(), "") << "an edit takes the message away";
  ASSERT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Chosen) << "255 bytes fit";
  EXPECT_EQ(browser.choice()->path.size(), 255u);

  std::string longName(80, 'n');
  writeBytes(dir.file(longName), {1});
  FileBrowser again(dir.path(), request());
  select(again, longName);
  ASSERT_EQ(again.activateSelected(), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(again.choice()->path, dir.file(longName));
  EXPECT_EQ(again.choice()->name, std::string(62, 'n'));
}

TEST_F(FileBrowserTest, DirectoryThatCannotBeOpenedKeepsTheViewAndSaysWhy) {
  FileBrowser browser(dir.path(), request());
  select(browser, "zeta");
  std::filesystem::remove(dir.file("zeta"));
  EXPECT_EQ(browser.activateSelected(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.directory(), dir.path());
  EXPECT_NE(browser.message().find("zeta"), std::string::npos);
  EXPECT_NE(browser.message().find("No such file or directory"), std::string::npos);

  FileBrowser gone(dir.file("zeta"), request());
  EXPECT_FALSE(gone.message().empty());
  EXPECT_EQ(names(gone), (std::vector<std::string>{".."})) << "the way up stays";
}

TEST_F(FileBrowserTest, ScrollingKeepsTheSelectionInView) {
  for (int i = 0; i < 3000; ++i) writeBytes(dir.file("f" + std::to_string(10000 + i)), {});
  FileBrowser browser(dir.path(), request());
  std::size_t rows = 20;
  EXPECT_EQ(browser.keepSelectionInView(rows), 0u);
  browser.moveSelection(25);
  EXPECT_EQ(browser.keepSelectionInView(rows), 6u);
  browser.moveSelection(-10);
  EXPECT_EQ(browser.keepSelectionInView(rows), 6u) << "no scrolling while the selection shows";
  browser.selectLast();
  std::size_t top = browser.keepSelectionInView(rows);
  EXPECT_EQ(top + rows, browser.entries().size());
  browser.moveSelection(-100000);
  EXPECT_EQ(browser.selected(), 0u);
  EXPECT_EQ(browser.keepSelectionInView(rows), 0u);
}

// Only "~" and "~/..." stand for the home directory: a name that merely
// starts with "~" is that name where the browser is, typed or chosen in the
// list, and "~name" is no other user's home either.
TEST_F(FileBrowserTest, NamesThatStartWithATildeAreNamesHere) {
  writeBytes(dir.file("~notes.bin"), {1});
  mkdir(dir.file("~alpha").c_str(), 0700);
  const char* saved = std::getenv("HOME");
  std::string before = saved != nullptr ? saved : "";
  setenv("HOME", dir.file("alpha").c_str(), 1);
  for (const char* typed : {"~notes.bin", "~missing.bin", "~root", "~.bin"}) {
    FileBrowser browser(dir.path(), request());
    type(browser, typed);
    ASSERT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Chosen) << typed;
    EXPECT_EQ(browser.choice()->path, dir.file(typed)) << typed;
  }
  FileBrowser browser(dir.path(), request());
  type(browser, "~alpha");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::ToList) << "opened, keys to the list";
  EXPECT_EQ(browser.directory(), dir.file("~alpha")) << "the folder here, not the home one";
  FileBrowser listed(dir.path(), request());
  select(listed, "~notes.bin");
  ASSERT_EQ(listed.activateSelected(), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(listed.choice()->path, dir.file("~notes.bin"));
  EXPECT_EQ(listed.choice()->name, "~notes.bin");
  if (saved != nullptr) setenv("HOME", before.c_str(), 1); else unsetenv("HOME");
}

}  // namespace

namespace {

/// A folder of names to type against: a.txt ab.txt plain.txt and a folder.
class TypedNames : public Utf8LocaleTest<> {
 protected:
  static TempDir& withNames(TempDir& dir) {
    for (const char* name : {"a.txt", "ab.txt", "plain.txt", "\u304B\u3099.txt"})
      writeBytes(dir.file(name), {1});
    mkdir(dir.file("folder").c_str(), 0700);
    writeBytes(dir.file("folder/inside.bin"), {1});
    return dir;
  }
  FileBrowser& typed(const std::string& text) {
    browser.nameBox().set(text);
    browser.followNameBox();
    return browser;
  }
  std::optional<std::string> target() const {
    if (!browser.nameBoxTarget()) return std::nullopt;
    return browser.entries()[*browser.nameBoxTarget()].name;
  }

  TempDir dir;
  FileBrowser browser{withNames(dir).path(), fileDialogRequest()};
};

TEST_F(TypedNames, TheTargetIsWhatEnterTakes) {
  typed("a.txt");
  EXPECT_EQ(target(), "a.txt") << "a name is its own target, though ab.txt starts alike";
  typed("a");
  EXPECT_EQ(target(), std::nullopt) << "a start two names share";
  typed("plx");
  EXPECT_EQ(target(), std::nullopt) << "a text that names nothing";
  typed("pl");
  EXPECT_EQ(target(), "plain.txt") << "the start of one name";
  typed("*.txt");
  EXPECT_EQ(target(), std::nullopt);
}

// The text is read as Enter reads it: without its leading blanks, "~" the
// home folder, "." this folder rather than the start of a hidden name.
TEST_F(TypedNames, TheTargetIsReadAsEnterReadsTheText) {
  writeBytes(dir.file(".hidden"), {1});
  writeBytes(dir.file("~notes.bin"), {1});
  FileBrowser more(dir.path(), fileDialogRequest());
  auto targetOf = [&](const std::string& text) -> std::optional<std::string> {
    more.nameBox().set(text);
    more.followNameBox();
    if (!more.nameBoxTarget()) return std::nullopt;
    return more.entries()[*more.nameBoxTarget()].name;
  };
  EXPECT_EQ(targetOf("  a.txt"), "a.txt");
  EXPECT_EQ(targetOf(" \tpl"), "plain.txt");
  EXPECT_EQ(targetOf(".h"), ".hidden");
  EXPECT_EQ(targetOf("."), std::nullopt) << "Enter opens this folder again";
  EXPECT_EQ(more.activateNameBox(), FileBrowser::Outcome::ToList);
  EXPECT_EQ(targetOf("~n"), "~notes.bin");
  const char* saved = std::getenv("HOME");
  const std::string before = saved != nullptr ? saved : "";
  setenv("HOME", dir.file("folder").c_str(), 1);
  EXPECT_EQ(targetOf("~"), std::nullopt) << "Enter opens the home folder";
  if (saved != nullptr) setenv("HOME", before.c_str(), 1); else unsetenv("HOME");
}

// Blanks before a name belong to it where an entry's name starts with them.
TEST_F(TypedNames, BlanksBeforeANameBelongToItWhereANameHasThem) {
  for (const char* name : {" lead.bin", "lead.bin", " spaced"}) writeBytes(dir.file(name), {1});
  FileBrowser more(dir.path(), fileDialogRequest());
  struct Case {
    const char* typed;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {" lead.bin", " lead.bin"}, {"lead.bin", "lead.bin"}, {" lea", " lead.bin"},
      {"lea", "lead.bin"},        {" sp", " spaced"},       {"  lea", "lead.bin"},
      {" pl", "plain.txt"},       {" zz", std::nullopt},
  };
  for (const Case& c : cases) {
    more.nameBox().set(c.typed);
    more.followNameBox();
    std::optional<std::string> target;
    if (more.nameBoxTarget()) target = more.entries()[*more.nameBoxTarget()].name;
    EXPECT_EQ(target, c.target) << "typed '" << c.typed << "'";
  }
  // Tab completes the name so read.
  more.nameBox().set(" lea");
  more.followNameBox();
  EXPECT_EQ(more.complete(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(more.nameBox().text(), " lead.bin");
  // A pattern after blanks filters as without them, unless a name has them.
  more.nameBox().set("  *.bin");
  EXPECT_EQ(more.activateNameBox(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(more.filter(), "*.bin");
}

TEST_F(TypedNames, ASharedStartNeverConvertsOneOfTheNames) {
  typed("a");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::ToList)
      << "nothing longer to complete: to the list";
  EXPECT_FALSE(browser.choice());
  typed("pl");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.nameBox().text(), "plain.txt") << "shown whole first";
  EXPECT_FALSE(browser.choice());
  ASSERT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->path, dir.file("plain.txt"));
}

TEST_F(TypedNames, EnterCompletesTheCommonStartOfSeveralNames) {
  writeBytes(dir.file("common-one"), {1});
  writeBytes(dir.file("common-two"), {1});
  FileBrowser more(dir.path(), fileDialogRequest());
  more.nameBox().set("com");
  more.followNameBox();
  EXPECT_EQ(more.activateNameBox(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(more.nameBox().text(), "common-");
  EXPECT_FALSE(more.choice());
}

TEST_F(TypedNames, TheComposedFormTypedFindsADecomposedName) {
  typed("\u304C");  // が as one character
  EXPECT_EQ(target(), "\u304B\u3099.txt");
  typed("\u304C.txt");
  EXPECT_EQ(target(), "\u304B\u3099.txt");
  ASSERT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Chosen);
  EXPECT_EQ(browser.choice()->name, "\u304B\u3099.txt") << "the name as it is on the disk";
}

// Twins: the same name written composed and decomposed are two files. The
// bytes typed name one of them exactly, and only that one is taken; the
// composed form finds a decomposed name only where nothing matches exactly.
TEST_F(TypedNames, ANameTypedExactlyTakesThatFileNotItsTwin) {
  const std::string composed = "\u304C.txt";          // が as one character
  const std::string decomposed = "\u304B\u3099.txt";  // か and the voiced mark
  writeBytes(dir.file(composed), {1});
  struct Case {
    std::string typed;
    std::string target;  ///< the entry highlighted and taken
    const char* what;
  };
  const Case cases[] = {
      {composed, composed, "the composed name, though its twin sorts first"},
      {decomposed, decomposed, "the decomposed name"},
      {"\u304C", composed, "the start of the composed name"},
      {"\u304B\u3099", decomposed, "the start of the decomposed name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileBrowser twins(dir.path(), fileDialogRequest());
    twins.nameBox().set(c.typed);
    twins.followNameBox();
    ASSERT_TRUE(twins.nameBoxTarget());
    EXPECT_EQ(twins.entries()[*twins.nameBoxTarget()].name, c.target);
    // Enter: the start is completed to the name first, then taken.
    FileBrowser::Outcome outcome = twins.activateNameBox();
    if (outcome == FileBrowser::Outcome::Stay) {
      EXPECT_EQ(twins.nameBox().text(), c.target);
      outcome = twins.activateNameBox();
    }
    ASSERT_EQ(outcome, FileBrowser::Outcome::Chosen);
    EXPECT_EQ(twins.choice()->path, dir.file(c.target));
    // Tab completes to the same file.
    twins.nameBox().set(c.typed);
    twins.followNameBox();
    twins.complete();
    EXPECT_EQ(twins.nameBox().text(), c.target);
  }
  // Without the twin, the composed form still finds the decomposed name.
  std::filesystem::remove(dir.file(composed));
  FileBrowser alone(dir.path(), fileDialogRequest());
  alone.nameBox().set(composed);
  alone.followNameBox();
  ASSERT_TRUE(alone.nameBoxTarget());
  EXPECT_EQ(alone.entries()[*alone.nameBoxTarget()].name, decomposed);
}

TEST_F(TypedNames, TabCompletesNamesAndPathsThenListsThem) {
  typed("pl");
  EXPECT_EQ(browser.complete(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.nameBox().text(), "plain.txt");
  EXPECT_EQ(browser.complete(), FileBrowser::Outcome::ToList) << "nothing more to add";
  typed("fo");
  browser.complete();
  EXPECT_EQ(browser.nameBox().text(), "folder/");
  browser.complete();
  EXPECT_EQ(browser.nameBox().text(), "folder/inside.bin") << "inside the typed folder";
  typed("a");
  EXPECT_EQ(browser.complete(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(browser.nameBox().text(), "a");
  EXPECT_EQ(browser.message(), "候補 (2): a.txt  ab.txt");
  EXPECT_EQ(browser.complete(), FileBrowser::Outcome::ToList) << "a second Tab: to the list";
  typed("  pl");
  EXPECT_EQ(browser.complete(), FileBrowser::Outcome::Stay) << "blanks before, as Enter reads it";
  EXPECT_EQ(browser.nameBox().text(), "plain.txt");
  typed("   ");
  EXPECT_EQ(browser.complete(), FileBrowser::Outcome::ToList) << "blanks alone";
  typed("zz");
  EXPECT_EQ(browser.complete(), FileBrowser::Outcome::ToList) << "nothing to complete";
  EXPECT_EQ(FileBrowser(dir.path(), fileDialogRequest()).complete(), FileBrowser::Outcome::ToList)
      << "the marked initial name";
}

TEST_F(TypedNames, UpIntoAndRereading) {
  select(browser, "folder");
  EXPECT_TRUE(browser.openSelectedDirectory());
  EXPECT_EQ(browser.directory(), dir.file("folder"));
  select(browser, "inside.bin");
  EXPECT_FALSE(browser.openSelectedDirectory()) << "a file is not opened";
  browser.goUp();
  EXPECT_EQ(browser.directory(), dir.path());
  EXPECT_EQ(browser.entries()[browser.selected()].name, "folder");
  writeBytes(dir.file("0-new"), {1});
  browser.nameBox().set("kept");
  browser.reread();
  EXPECT_EQ(browser.entries()[browser.selected()].name, "folder") << "the selection stays";
  EXPECT_EQ(browser.nameBox().text(), "kept");
  EXPECT_EQ(names(browser)[2], "0-new");
  // What the name leads to is found again: Enter takes what is highlighted.
  typed("zz");
  ASSERT_EQ(target(), std::nullopt);
  writeBytes(dir.file("zz.bin"), {1});
  browser.reread();
  EXPECT_EQ(target(), "zz.bin") << "a name that has come";
  std::filesystem::remove(dir.file("zz.bin"));
  browser.reread();
  EXPECT_EQ(target(), std::nullopt) << "a name that has gone";
}

TEST_F(TypedNames, AFileThatHasGoneLeavesTheSelectionOnItsNeighbour) {
  select(browser, "ab.txt");
  std::filesystem::remove(dir.file("ab.txt"));
  browser.reread();
  EXPECT_EQ(browser.entries()[browser.selected()].name, "plain.txt") << "the one after it";
  select(browser, "\u304B\u3099.txt");  // the last
  std::filesystem::remove(dir.file("\u304B\u3099.txt"));
  browser.reread();
  EXPECT_EQ(browser.entries()[browser.selected()].name, "plain.txt") << "the one before it";
}

// Names that came or went elsewhere meanwhile move the places of the rest:
// the neighbour is found by the order, not by where the file was.
TEST_F(TypedNames, AFileThatHasGoneAmongOtherChangesLeavesTheSelectionOnItsNeighbour) {
  writeBytes(dir.file("q.txt"), {1});
  struct Case {
    const char* what;
    std::vector<std::string> added;
    std::vector<std::string> removed;
  };
  const Case cases[] = {
      {"names came before it", {"0-new", "aa.txt"}, {}},
      {"a name before it went", {}, {"a.txt"}},
      {"a folder came", {"sub/"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(dir.file("plain.txt"), {1});
    FileBrowser browser(dir.path(), fileDialogRequest());
    select(browser, "plain.txt");
    for (const std::string& name : c.added) {
      if (name.ends_with('/'))
        mkdir(dir.file(name).c_str(), 0700);
      else
        writeBytes(dir.file(name), {1});
    }
    for (const std::string& name : c.removed) std::filesystem::remove(dir.file(name));
    std::filesystem::remove(dir.file("plain.txt"));
    browser.reread();
    EXPECT_EQ(browser.entries()[browser.selected()].name, "q.txt") << "the one after it";
    for (const std::string& name : c.added) std::filesystem::remove(dir.file(name));
    for (const std::string& name : c.removed) writeBytes(dir.file(name), {1});
  }
}

TEST_F(TypedNames, OrderIsParentDirectoriesThenNamesAsPeopleExpect) {
  for (const char* name : {"File10", "file9", "B.txt"}) writeBytes(dir.file(name), {1});
  mkdir(dir.file("Zeta").c_str(), 0700);
  FileBrowser sorted(dir.path(), fileDialogRequest());
  EXPECT_EQ(names(sorted), (std::vector<std::string>{"..", "folder", "Zeta", "a.txt", "ab.txt",
                                                     "B.txt", "file9", "File10", "plain.txt",
                                                     "\u304B\u3099.txt"}));
}

TEST_F(TypedNames, AReadingTheWatchStopsKeepsTheViewAndSaysSo) {
  mkdir(dir.file("many").c_str(), 0700);
  for (int i = 0; i < 600; ++i) writeBytes(dir.file("many/" + std::to_string(i)), {});
  std::vector<std::size_t> told;
  FileBrowser watched(dir.path(), fileDialogRequest(), [&](std::size_t soFar) {
    told.push_back(soFar);
    return soFar < 256;
  });
  told.clear();
  select(watched, "many");
  watched.activateSelected();
  EXPECT_EQ(watched.directory(), dir.path());
  EXPECT_NE(watched.message().find("読み込みを中止しました"), std::string::npos);
  EXPECT_EQ(told, (std::vector<std::size_t>{0, 256}));
}

}  // namespace

namespace {

/// Makes `names` in `dir`: a name ending in '/' a folder, any other a file.
void makeNames(const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.ends_with('/'))
      mkdir(dir.file(name.substr(0, name.size() - 1)).c_str(), 0700);
    else
      writeBytes(dir.file(name), {1});
  }
}

class CaseBlindNames : public testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

// Letters in either case alike where the order takes them alike, as a shell
// completes that ignores case: the candidates are every name the text
// starts, the box gets what they share, spelled as the name in the case
// typed (else as the first listed), and a name typed exactly is the one
// Enter takes, whatever its look-alikes in other case.
TEST_F(CaseBlindNames, TabAndEnterIgnoreCaseButTheExactNameWins) {
  struct Case {
    std::vector<std::string> names;
    std::string typed;
    std::string highlighted;  ///< as the text is typed
    std::string afterTab;     ///< the box after one Tab
    std::string candidates;   ///< the message after a second Tab; empty: none
    std::string chosen;       ///< Enter on the box after Tab; empty: nothing taken
    std::string enterTyped;   ///< Enter on the text as typed; empty: nothing taken
  };
  const Case cases[] = {
      {{"Report.txt"}, "rep", "Report.txt", "Report.txt", "", "Report.txt", ""},
      {{"report.txt"}, "REPORT.TXT", "report.txt", "report.txt", "", "report.txt", ""},
      {{"report.txt", "Report.txt"}, "rep", "report.txt", "report.txt",
       "候補 (2): Report.txt  report.txt", "report.txt", ""},
      {{"report.txt", "Report.txt"}, "Rep", "Report.txt", "Report.txt",
       "候補 (2): Report.txt  report.txt", "Report.txt", ""},
      {{"report.txt", "Report.txt"}, "REP", "Report.txt", "Report.txt",
       "候補 (2): Report.txt  report.txt", "Report.txt", ""},
      // Typed exactly: Tab lists the look-alikes, Enter takes the one named.
      {{"report.txt", "Report.txt"}, "report.txt", "report.txt", "report.txt",
       "候補 (2): Report.txt  report.txt", "report.txt", "report.txt"},
      {{"report.txt", "Report.txt"}, "Report.txt", "Report.txt", "Report.txt",
       "候補 (2): Report.txt  report.txt", "Report.txt", "Report.txt"},
      {{"Notes.md", "notes.txt"}, "no", "notes.txt", "notes.", "候補 (2): Notes.md  notes.txt",
       "", ""},
      {{"\xC3\x89" "cole.txt"}, "\xC3\xA9", "\xC3\x89" "cole.txt", "\xC3\x89" "cole.txt", "",
       "\xC3\x89" "cole.txt", ""},  // é finds École
      {{"\xEF\xBC\xB2\xEF\xBD\x85.txt"}, "\xEF\xBD\x92", "\xEF\xBC\xB2\xEF\xBD\x85.txt",
       "\xEF\xBC\xB2\xEF\xBD\x85.txt", "", "\xEF\xBC\xB2\xEF\xBD\x85.txt", ""},  // ｒ finds Ｒｅ
      {{"Folder/", "folder.bin"}, "FOLDER", "Folder", "FOLDER", "候補 (2): Folder/  folder.bin",
       "", ""},
      {{"Folder/"}, "fol", "Folder", "Folder/", "", "", ""},
      // Letters the order keeps apart stay apart here too: ω is not Ω, and
      // names nothing, which Enter takes as a new name.
      {{"\xCE\xA9mega"}, "\xCF\x89", "", "\xCF\x89", "", "\xCF\x89", "\xCF\x89"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "' among " + std::to_string(c.names.size()) +
                 " names, first " + c.names.front());
    TempDir dir;
    makeNames(dir, c.names);
    auto nameOf = [](const FileBrowser& b, std::size_t i) { return b.entries()[i].name; };
    // Enter takes the file named `chosen`, or none where it is empty.
    auto expectEnterTakes = [&dir](FileBrowser& b, const std::string& chosen) {
      FileBrowser::Outcome outcome = b.activateNameBox();
      if (chosen.empty()) {
        EXPECT_NE(outcome, FileBrowser::Outcome::Chosen) << b.choice()->path;
      } else {
        ASSERT_EQ(outcome, FileBrowser::Outcome::Chosen);
        EXPECT_EQ(b.choice()->path, dir.file(chosen));
      }
    };
    {
      FileBrowser browser(dir.path(), fileDialogRequest());
      browser.nameBox().set(c.typed);
      browser.followNameBox();
      EXPECT_EQ(browser.selected() == 0 ? "" : nameOf(browser, browser.selected()), c.highlighted);
      expectEnterTakes(browser, c.enterTyped);
    }
    FileBrowser browser(dir.path(), fileDialogRequest());
    browser.nameBox().set(c.typed);
    browser.followNameBox();
    browser.complete();
    EXPECT_EQ(browser.nameBox().text(), c.afterTab);
    browser.complete();
    EXPECT_EQ(browser.message(), c.candidates);
    expectEnterTakes(browser, c.chosen);
  }
}

// A typed pattern shows the files the order would put beside its letters.
TEST_F(CaseBlindNames, ThePatternIgnoresCaseAsTheOrderDoes) {
  TempDir dir;
  makeNames(dir, {"A.TXT", "b.Txt", "c.txt", "\xC3\x89T\xC3\x89.TXT", "d.bin", "sub/"});
  FileBrowser browser(dir.path(), fileDialogRequest());
  browser.nameBox().set("*.txt");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Stay);
  EXPECT_EQ(names(browser), (std::vector<std::string>{"..", "sub", "A.TXT", "b.Txt", "c.txt",
                                                     "\xC3\x89T\xC3\x89.TXT"}));
  browser.nameBox().set("\xC3\xA9*");  // é*
  browser.activateNameBox();
  EXPECT_EQ(names(browser), (std::vector<std::string>{"..", "sub", "\xC3\x89T\xC3\x89.TXT"}));
}

}  // namespace

namespace {

/// Sets HOME for the life of a test, and puts it back.
class HomeSetTo {
 public:
  explicit HomeSetTo(const std::string& home) {
    const char* saved = std::getenv("HOME");
    if (saved != nullptr) before_ = saved;
    setenv("HOME", home.c_str(), 1);
  }
  ~HomeSetTo() {
    if (before_) setenv("HOME", before_->c_str(), 1); else unsetenv("HOME");
  }
  HomeSetTo(const HomeSetTo&) = delete;
  HomeSetTo& operator=(const HomeSetTo&) = delete;

 private:
  std::optional<std::string> before_;
};

// Tab where completion is easiest to get wrong: the home folder and names
// that start with '~'; a start the names share that ends inside a
// character, or inside what shows as one (a flag, a joined emoji, a letter
// and its mark); folders the file filter would hide, also where their names
// are look-alikes of files (in other case, or written decomposed). Files
// are shown by "*.bin" throughout; the home folder is "home".
TEST_F(CaseBlindNames, TabAtItsEdges) {
  struct Case {
    std::vector<std::string> names;
    std::string typed;
    std::string afterTab;    ///< the box after one Tab
    std::string candidates;  ///< the message after a second Tab; empty: none
  };
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man, woman, girl
  const std::string couple = "\U0001F468\u200D\U0001F469";
  const std::string decomposedGa = "\u304B\u3099";  // か and the voiced mark
  const Case cases[] = {
      {{"home/only.bin"}, "~/o", "~/only.bin", ""},
      {{"home/only.bin"}, "~/", "~/only.bin", ""},
      {{"home/"}, "~", "~/", ""},  // "~" is the home folder, as Enter takes it
      {{"home/", "~notes.bin"}, "~", "~", "候補 (2): ~/  ~notes.bin"},
      {{"home/", "~/"}, "~", "~/", ""},  // nor is a folder named "~" here
      {{"home/", "~alpha/inside.bin", "home/inside-home.bin"}, "~alpha/i", "~alpha/inside.bin",
       ""},  // "~alpha" is the folder here, no one's home
      {{"home/", "~alpha/inside.bin"}, "~al", "~alpha/", ""},
      {{"home/", "~alpha/inside.bin"}, "~alpha/", "~alpha/inside.bin", ""},
      // 日 and 旦 share two of their three bytes.
      {{"x\u65E5a.bin", "x\u65E6b.bin"}, "x", "x", "候補 (2): x\u65E5a.bin  x\u65E6b.bin"},
      {{"x\xE6.bin", "x\u65E5.bin"}, "x", "x", "候補 (2): x\u65E5.bin  x\xE6.bin"},
      // 🇯🇲 and 🇯🇵 share their first letter, the one emoji its first two.
      {{"flags/\U0001F1EF\U0001F1F5.bin", "flags/\U0001F1EF\U0001F1F2.bin"}, "flags/", "flags/",
       "候補 (2): \U0001F1EF\U0001F1F2.bin  \U0001F1EF\U0001F1F5.bin"},
      {{family + ".bin", couple + ".bin"}, "\U0001F468", "\U0001F468",
       "候補 (2): " + couple + ".bin  " + family + ".bin"},
      {{decomposedGa + "a.bin", decomposedGa + "b.bin"}, "\u304B", decomposedGa,
       "候補 (2): " + decomposedGa + "a.bin  " + decomposedGa + "b.bin"},
      {{"\u304B\u3099a.bin", "\u304B\u309Ab.bin"}, "\u304B", "\u304B",
       "候補 (2): \u304B\u3099a.bin  \u304B\u309Ab.bin"},
      // Folders complete as folders, whatever the filter.
      {{"notes.d/", "notes.txt"}, "no", "notes.d/", ""},
      {{"sub/notes.d/", "sub/notes.txt"}, "sub/no", "sub/notes.d/", ""},
      {{"sub/Notes.d/", "sub/notes.txt"}, "sub/NO", "sub/Notes.d/", ""},
      {{"Data/", "data.txt"}, "da", "Data/", ""},
      {{decomposedGa + "/", "\u304C"}, "\u304C", decomposedGa + "/", ""},
      {{"sub/" + decomposedGa + "/", "sub/\u304C"}, "sub/\u304C", "sub/" + decomposedGa + "/", ""},
  };
  FileDialogRequest binFiles = fileDialogRequest();
  binFiles.filterPattern = binFiles.initialName = "*.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "' among " + c.names.front() + " and " +
                 std::to_string(c.names.size() - 1) + " more");
    TempDir dir;
    for (const std::string& name : c.names)  // with the folders they are in
      for (std::size_t slash = name.find('/');
           slash != std::string::npos && slash + 1 < name.size(); slash = name.find('/', slash + 1))
        mkdir(dir.file(name.substr(0, slash)).c_str(), 0700);
    makeNames(dir, c.names);
    HomeSetTo home(dir.file("home"));
    FileBrowser browser(dir.path(), binFiles);
    browser.nameBox().set(c.typed);
    browser.followNameBox();
    browser.complete();
    EXPECT_EQ(browser.nameBox().text(), c.afterTab);
    browser.complete();
    EXPECT_EQ(browser.message(), c.candidates);
  }
}

}  // namespace
