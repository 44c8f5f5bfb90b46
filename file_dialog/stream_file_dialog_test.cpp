#include "file_dialog/stream_file_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "file_dialog/file_choice.h"
#include "platform/directory_listing.h"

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
                    LineCase{"\n  \t/data/a.bin\r\n", "/data/a.bin", "a.bin"},
                    LineCase{"\n/data/a.bin", "/data/a.bin", "a.bin"},
                    LineCase{"\n/data/ spaced .bin \n", "/data/ spaced .bin ", " spaced .bin "},
                    LineCase{"\n/data/100%d%s\n", "/data/100%d%s", "100%d%s"},
                    LineCase{"\n\n", nullptr, nullptr}, LineCase{"\n   \n", nullptr, nullptr},
                    LineCase{"\n", nullptr, nullptr}, LineCase{"", nullptr, nullptr},
                    LineCase{"\n\r\n", nullptr, nullptr}));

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
