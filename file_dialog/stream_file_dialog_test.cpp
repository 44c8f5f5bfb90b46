#include "file_dialog/stream_file_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "file_dialog/file_browser.h"
#include "file_dialog/file_choice.h"
#include "platform/directory_listing.h"
#include "tests/support/temp_dir.h"

#include "dialogue/console_dialogue.h"
#include "tests/support/printed_bytes.h"

namespace {

// The dialogs are tested with what the dialogue really asks of them.
FileDialogRequest request() { return fileDialogRequest(); }

/// The dialog's choice when `typed` follows the last answer on the console.
std::optional<FileChoice> chooseFrom(std::string typed) {
  std::FILE* input = fmemopen(typed.data(), typed.size(), "r");
  StreamFileDialog dialog(input);
  std::optional<FileChoice> choice = dialog.choose(request());
  std::fclose(input);
  return choice;
}

struct LineCase {
  const char* typed;  ///< begins with the rest of the last answer's line
  const char* path;   ///< null: no choice
  const char* name;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << quotedBytes(c.typed); }

class StreamDialogLine : public testing::TestWithParam<LineCase> {};

TEST_P(StreamDialogLine, TakesTheLineAfterTheLastAnswer) {
  const LineCase& c = GetParam();
  std::optional<FileChoice> choice = chooseFrom(c.typed);
  if (c.path == nullptr) {
    EXPECT_FALSE(choice.has_value()) << "typed: " << c.typed;
    return;
  }
  ASSERT_TRUE(choice.has_value()) << "typed: " << c.typed;
  EXPECT_EQ(choice->path, c.path);
  EXPECT_EQ(choice->name, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StreamDialogLine,
    testing::Values(LineCase{"\n/data/a.bin\n", "/data/a.bin", "a.bin"},
                    LineCase{" 5 and more\n/data/a.bin\nnext\n", "/data/a.bin", "a.bin"},
                    LineCase{"\n/data/a.bin\r\n", "/data/a.bin", "a.bin"},
                    LineCase{"\n/data/a.bin", "/data/a.bin", "a.bin"},
                    LineCase{"\n/data/ spaced .bin \n", "/data/ spaced .bin ", " spaced .bin "},
                    LineCase{"\n/data/100%d%s\n", "/data/100%d%s", "100%d%s"},
                    LineCase{"\n\n", nullptr, nullptr}, LineCase{"\n   \n", nullptr, nullptr},
                    LineCase{"\n \t\r\n", nullptr, nullptr},
                    LineCase{"\n", nullptr, nullptr}, LineCase{"", nullptr, nullptr},
                    LineCase{"\n\r\n", nullptr, nullptr}));

/// Makes `directory` the current one while alive.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory) : previous_(currentDirectory()) {
    if (chdir(directory.c_str()) != 0) ADD_FAILURE() << "cannot enter " << directory;
  }
  ~InDirectory() {
    if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previous_;
  }

 private:
  std::string previous_;
};

struct ExactCase {
  const char* typed;   ///< what follows the last answer
  const char* chosen;  ///< the name chosen, relative to the directory
};

void PrintTo(const ExactCase& c, std::ostream* out) { *out << testing::PrintToString(c.typed); }

class StreamDialogExactName : public testing::TestWithParam<ExactCase> {};

// Beside each file with a blank or a CR in its name lies one without: the
// line must choose the one it names, never its neighbour.
TEST_P(StreamDialogExactName, ChoosesTheFileTheLineNames) {
  TempDir dir;
  for (const char* name : {" lead.bin", "lead.bin", "cr.bin\r", "cr.bin", "crlf.bin",
                           "\ttab.bin ", "tab.bin"})
    writeBytes(dir.file(name), {1});
  InDirectory inside(dir.path());
  std::optional<FileChoice> choice = chooseFrom(GetParam().typed);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, currentDirectory() + "/" + GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StreamDialogExactName,
    testing::Values(ExactCase{"\n lead.bin\n", " lead.bin"}, ExactCase{"\nlead.bin\n", "lead.bin"},
                    ExactCase{"\ncr.bin\r\n", "cr.bin\r"}, ExactCase{"\ncr.bin\n", "cr.bin"},
                    // No file has the name with its CR: the line ended in CR LF.
                    ExactCase{"\ncrlf.bin\r\n", "crlf.bin"},
                    ExactCase{"\n\ttab.bin \n", "\ttab.bin "},
                    ExactCase{"\n absent.bin\n", " absent.bin"}));

// The line prompt and the terminal dialog's name box read blanks before a
// name alike: part of it where a file has them, dropped where only the name
// without them is there.
TEST(BothPrompts, ReadBlanksBeforeANameAlike) {
  TempDir dir;
  for (const char* name : {" lead.bin", "lead.bin", "only.bin", "\tt.bin"})
    writeBytes(dir.file(name), {1});
  InDirectory inside(dir.path());
  struct Case {
    const char* typed;
    const char* chosen;  ///< relative to the directory
  };
  const Case cases[] = {
      {" lead.bin", " lead.bin"}, {"lead.bin", "lead.bin"},
      {"  lead.bin", "lead.bin"},  // no file has two blanks before it
      {" only.bin", "only.bin"},   {"\tt.bin", "\tt.bin"},
      {" absent.bin", " absent.bin"},  // nothing either way: as typed
      {"trail.bin ", "trail.bin "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quotedBytes(c.typed));
    std::optional<FileChoice> line = chooseFrom(std::string("\n") + c.typed + "\n");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->path, currentDirectory() + "/" + c.chosen);
    FileBrowser browser(currentDirectory(), request());
    browser.nameBox().set(c.typed);
    browser.followNameBox();
    ASSERT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Chosen);
    EXPECT_EQ(browser.choice()->path, line->path);
  }
  // Blanks alone are nothing typed in both.
  EXPECT_FALSE(chooseFrom("\n \t \n").has_value());
  FileBrowser browser(currentDirectory(), request());
  browser.nameBox().set(" \t ");
  EXPECT_EQ(browser.activateNameBox(), FileBrowser::Outcome::Stay);
  EXPECT_FALSE(browser.choice());
}

TEST(StreamFileDialog, LineHoldingANulByteIsNoChoice) {
  for (std::string typed : {std::string("\n/data/a.bin\0.txt\n", 18), std::string("\n\0\n", 3),
                            std::string("\n/data/a.bin\0", 13)}) {
    EXPECT_FALSE(chooseFrom(typed).has_value()) << typed.size();
  }
}

TEST(StreamFileDialog, RelativeNameIsTakenFromTheCurrentDirectory) {
  std::optional<FileChoice> choice = chooseFrom("\nsub/x.dat\n");
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, currentDirectory() + "/sub/x.dat");
  EXPECT_EQ(choice->name, "x.dat");
}

TEST(FileChoice, PathLimitCountsTheTerminator) {
  std::string fits = "/" + std::string(254, 'p');  // 255 bytes
  ASSERT_TRUE(choiceFromTypedName(fits, "/", request()).has_value());
  EXPECT_FALSE(choiceFromTypedName(fits + "q", "/", request()).has_value());
  // A relative name counts with the directory in front of it.
  EXPECT_FALSE(choiceFromTypedName(std::string(250, 'n'), "/long/dir", request()).has_value());
}

TEST(FileChoice, LongNameIsCutButThePathStaysWhole) {
  std::string name(70, 'n');
  std::optional<FileChoice> choice = choiceFromTypedName(name, "/d", request());
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, "/d/" + name);
  EXPECT_EQ(choice->name, std::string(62, 'n'));

  // 61 ASCII bytes, then a three-byte character that would end at byte 64.
  std::string wide = std::string(61, 'w') + "\xE3\x81\x82" + "tail";
  choice = choiceFromTypedName(wide, "/d", request());
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->name, std::string(61, 'w'));
}

TEST(FileChoice, DirectoryWithTrailingSlashIsJoinedOnce) {
  std::optional<FileChoice> choice = choiceFromTypedName("f", "/", request());
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, "/f");
}

}  // namespace
