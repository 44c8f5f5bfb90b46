/*
 * Plays whole runs of the dialogue with typed text from memory and a scripted dialog in place of a
 * real one. Each run returns its status and both captured outputs, which are compared with
 * complete expected transcripts, so order and spacing count too. File access, heap and state
 * folder are the platform's own, so the conversion tests work on real files in a temporary folder.
 * Where a test needs only the request made to the dialog, the script chooses no file and the run
 * ends there.
 */
#include "dialogue/console_dialogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/captured_console.h"
#include "tests/support/expected_texts.h"
#include "tests/support/temp_dir.h"

namespace {

/// A dialog that answers from a script and remembers what it was asked.
class ScriptedDialog : public FileDialog {
 public:
  // With no failure given the status is ok, which stands for a dialog the user cancelled.
  explicit ScriptedDialog(std::optional<FileChoice> answer, IoStatus failure = {})
      : answer_(std::move(answer)), failure_(failure) {}
  // Keeps a copy of the request so that it can be examined after the run has ended.
  std::optional<FileChoice> choose(const FileDialogRequest& request) override {
    ++opened;
    asked = request;
    return answer_;
  }
  IoStatus failure() const override { return failure_; }
  int opened = 0;
  FileDialogRequest asked;

 private:
  std::optional<FileChoice> answer_;
  IoStatus failure_;
};

struct DialogueRun {
  int status;
  std::string out;
  std::string err;
};

// The text is taken by value because the stream reads from its buffer, which must be writable and
// outlive the run.
DialogueRun runWith(std::string typed, FileDialog& dialog) {
  std::FILE* input = fmemopen(typed.data(), typed.size(), "r");
  CapturedConsole console;
  int status = runDialogue(input, dialog, platformFileAccess(), systemHeap(), platformStateFolder(),
                           console.console());
  std::fclose(input);
  return {status, console.out(), console.err()};
}

TEST(ConsoleDialogue, AsksTheDialogForTheFileAsDesigned) {
  ScriptedDialog dialog(std::nullopt);
  // Choosing no file ends the run right after the request is recorded, so no file is needed.
  runWith("0\n", dialog);
  ASSERT_EQ(dialog.opened, 1);
  EXPECT_EQ(dialog.asked.title, "変換するファイルを指定");
  EXPECT_EQ(dialog.asked.filterName, "ALL FORMAT");
  EXPECT_EQ(dialog.asked.filterPattern, "*.*");
  EXPECT_EQ(dialog.asked.initialName, "*.*");
  EXPECT_EQ(dialog.asked.pathLimit, 256u);
  EXPECT_EQ(dialog.asked.nameLimit, 63u);
  EXPECT_EQ(dialog.asked.operation, "補数");
}

TEST(ConsoleDialogue, TellsTheDialogTheOperationAndItsValue) {
  // Both ways of typing are covered, with the value on its own line or after a space. 300 modulo
  // 256 leaves 44, shown in brackets; 256 and -2147483648 are multiples of 256 and leave nothing;
  // 200 is below 256 and stands alone.
  for (auto [typed, operation] : {std::pair{"1\n5\n", "加算減算 +5"}, std::pair{"1 -3\n", "加算減算 -3"},
                                  std::pair{"1\n0\n", "加算減算 +0"},
                                  // Only the value modulo 256 acts: the header says what it does.
                                  std::pair{"1\n300\n", "加算減算 +300 (+44)"},
                                  std::pair{"1\n-300\n", "加算減算 -300 (-44)"},
                                  std::pair{"1\n256\n", "加算減算 +256 (変化なし)"},
                                  std::pair{"1\n-2147483648\n", "加算減算 -2147483648 (変化なし)"},
                                  std::pair{"1\n200\n", "加算減算 +200"}}) {
    ScriptedDialog dialog(std::nullopt);
    runWith(typed, dialog);
    EXPECT_EQ(dialog.asked.operation, operation) << typed;
  }
}

TEST(ConsoleDialogue, EchoedNameIsInertOnATerminalAndExactOtherwise) {
  // An escape sequence that sets a colour, and the three UTF-8 bytes of the right-to-left override
  // U+202E. For a terminal each of these bytes is spelled out, except the printable ones.
  std::string name = "\x1B[31mred\xE2\x80\xAE";
  EXPECT_EQ(echoedName(name, false), name);
  EXPECT_EQ(echoedName(name, true), "\\x1B[31mred\\xE2\\x80\\xAE");
  EXPECT_EQ(echoedName("plain.bin", true), "plain.bin");
}

TEST(ConsoleDialogue, UnusableAnswersEndWithError01BeforeTheDialog) {
  // The first four fail at the operation, the last three at the value, where "1\n" simply runs out
  // of input.
  for (const char* typed : {"2\n", "-1\n", "abc\n", "", "1\nabc\n", "1\n", "1\n99999999999\n"}) {
    // The script does offer a file, so a run that wrongly reached the dialog would show in the
    // count and go on to another status.
    ScriptedDialog dialog(FileChoice{"/never", "never"});
    DialogueRun run = runWith(typed, dialog);
    EXPECT_EQ(run.status, 1) << typed;
    EXPECT_EQ(dialog.opened, 0) << typed;
    std::string asked = expected::banner() + expected::credits() + expected::operationPrompt() + "\n";
    // The value prompt appears only after a valid 1. The added line break is the one printed once
    // an answer has been read.
    if (std::string(typed).rfind("1\n", 0) == 0) asked += expected::valuePrompt() + "\n";
    EXPECT_EQ(run.out, asked + expected::invalidData()) << typed;
  }
}

TEST(ConsoleDialogue, NoChoiceIsReport02) {
  ScriptedDialog dialog(std::nullopt);
  DialogueRun run = runWith("1 5\n", dialog);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, expected::transcriptUntilDialog(1) + expected::fileFailure(2));
  EXPECT_EQ(run.err, "") << "a cancelled dialog has no cause to tell";
}

// The cause goes to standard error and the report to standard output, so a transcript of the
// latter looks the same as after a cancel.
TEST(ConsoleDialogue, ADialogThatFailedTellsWhyBeforeReport02) {
  ScriptedDialog dialog(std::nullopt, IoStatus::failure(ENAMETOOLONG));
  DialogueRun run = runWith("0\n", dialog);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, expected::transcriptUntilDialog(0) + expected::fileFailure(2));
  EXPECT_EQ(run.err, expected::choiceError("File name too long"));
}

TEST(ConsoleDialogue, ConvertsTheChosenFileAndEchoesItsNameAsIs) {
  TempDir dir;
  // The percent signs would be taken as conversions if the name were ever used as a printf format;
  // the transcript must show them unchanged.
  std::string name = "100%d%s%n.bin";
  writeBytes(dir.file(name), {0x00, 0x5A});
  ScriptedDialog dialog(FileChoice{dir.file(name), name});
  DialogueRun run = runWith("0\n", dialog);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected::transcriptUntilDialog(0) + name + "\n\n" + expected::allPhases() +
                         expected::completion());
  // The complement flips every bit: 0x00 becomes 0xFF and 0x5A becomes 0xA5.
  EXPECT_EQ(readBytes(dir.file(name)), (Bytes{0xFF, 0xA5}));
}

TEST(ConsoleDialogue, ConversionFailureEndsWithItsCodeAndNoCompletion) {
  TempDir dir;
  // Nothing was written to the new folder, so the chosen path does not exist and the conversion
  // itself has to fail, after the name was echoed.
  ScriptedDialog dialog(FileChoice{dir.file("absent"), "absent"});
  DialogueRun run = runWith("1\n-3\n", dialog);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, expected::transcriptUntilDialog(1) + "absent\n\n" + expected::fileFailure(3));
}

}  // namespace
