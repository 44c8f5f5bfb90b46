// The open-file dialog as a person at a terminal sees it: byteturn runs in a
// real terminal (tmux) with its standard output redirected to a file, keys
// are sent, and the screen, the transcript and the file are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/roomy_place.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

// The terminal modes the dialog sets, as tmux reports them.
const char kModes[] =
    "keypad #{keypad_flag} cursor keys #{keypad_cursor_flag} cursor shown #{cursor_flag} "
    "mouse #{mouse_any_flag} sgr #{mouse_sgr_flag}";

/// A mouse report in the SGR form, `row` and `column` counted from 0.
std::string mouseAt(int row, int column, bool pressed = true) {
  return "\x1B[<0;" + std::to_string(column + 1) + ";" + std::to_string(row + 1) +
         (pressed ? "M" : "m");
}

class TerminalDialog : public testing::Test {
 protected:
  TerminalDialog() {
    mkdir(dir.file("sub").c_str(), 0700);
    writeBytes(dir.file("sub/inner.bin"), {0x00, 0x5A});
    writeBytes(dir.file("a.txt"), {0x10});
    writeBytes(dir.file("b.bin"), {0x20});
  }
  void SetUp() override {
    if (!tmuxFound()) GTEST_SKIP() << "needs tmux";
  }
  /// A failure shows what byteturn wrote and how it ended, beside the
  /// screen the failed check printed.
  void TearDown() override {
    if (!HasFailure() || !session) return;
    std::cerr << "byteturn's standard output (" << outTo_ << "):\n"
              << readText(dir.file(outTo_)) << "\nits standard error (" << errorTo_ << "):\n"
              << readText(dir.file(errorTo_)) << "\nits exit status: "
              << readText(dir.file("status.txt")) << "\nthe screen now:\n"
              << session->screen() << "\n";
  }

  /// Starts byteturn in the test directory; the terminal settings are saved
  /// before and after it so the test can compare them. What a run before
  /// left of its pid, status and terminal settings goes first, so that
  /// finish() waits for this run's.
  void start(const std::string& environment = "",
             const std::string& binary = BYTETURN_UTF8_BINARY,
             const std::string& errorTo = "err.txt", const std::string& outTo = "out.txt") {
    session.reset();
    errorTo_ = errorTo;
    outTo_ = outTo;
    for (const char* left :
         {"pid.txt", "status.txt", "tty-before", "tty-after", "leftover.txt", "leftover-read"})
      std::remove(dir.file(left).c_str());
    // The inner shell becomes byteturn, so the pid it notes is byteturn's.
    std::string run = "echo $$ > pid.txt; exec env LANG=C.UTF-8 " + environment + " " +
                      binary + " > " + outTo + " 2> " + errorTo;
    // What byteturn left unread on the terminal is what a shell after it
    // would read as typed.
    std::string leftover = readLeftover ? "; stty -icanon min 0 time 3; cat > leftover.txt; "
                                          "echo done > leftover-read"
                                        : "";
    std::string script = "cd " + shellQuoted(dir.path()) + " && stty -g > tty-before && sh -c " +
                         shellQuoted(run) + "; echo $? > status.txt; stty -g > tty-after" +
                         leftover + "; sleep 600";
    session = std::make_unique<TmuxSession>(script, 100, 30);
  }
  void openDialogForComplement() {
    session->keys({"0", "Enter"});
    ASSERT_TRUE(session->waitForScreen("ALL FORMAT (*.*)")) << session->screen();
  }
  /// The exit status once byteturn has ended; checks that the terminal is
  /// as it was and, where the dialog was drawn, that it has gone.
  int finish(bool dialogDrawn = true) {
    EXPECT_TRUE(waitForFile(dir.file("status.txt"))) << session->screen();
    EXPECT_TRUE(waitForFile(dir.file("tty-after")));
    EXPECT_EQ(readText(dir.file("tty-after")), readText(dir.file("tty-before")))
        << "terminal settings not restored";
    EXPECT_FALSE(session->onAlternateScreen());
    EXPECT_EQ(session->format(kModes), "keypad 0 cursor keys 0 cursor shown 1 mouse 0 sgr 0")
        << "terminal modes not restored";
    if (dialogDrawn) {
      EXPECT_EQ(session->screen().find("ALL FORMAT"), std::string::npos) << session->screen();
    }
    return std::stoi(readText(dir.file("status.txt")));
  }
  std::string transcript() { return readText(dir.file("out.txt")); }
  /// Once byteturn has ended: it complemented b.bin, and it alone.
  void expectOnlyBBinComplemented() {
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(readBytes(dir.file("b.bin")), Bytes{0xDF});
    EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0x10});
    EXPECT_EQ(readBytes(dir.file("sub/inner.bin")), (Bytes{0x00, 0x5A}));
    EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + "b.bin\n\n" +
                                expected::allPhases() + expected::completion());
  }

  TempDir dir;
  std::unique_ptr<TmuxSession> session;
  bool readLeftover = false;  ///< keep what byteturn left unread in leftover.txt

 private:
  std::string errorTo_, outTo_;  ///< where the running byteturn writes
};

std::vector<std::string> lines(const std::string& screen) {
  std::vector<std::string> rows;
  std::size_t at = 0;
  for (std::size_t end; (end = screen.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(screen.substr(at, end - at));
  if (at < screen.size()) rows.push_back(screen.substr(at));
  return rows;
}

TEST_F(TerminalDialog, ChoosingAFileInASubdirectoryConvertsIt) {
  start();
  openDialogForComplement();
  session->keys({"Down", "Enter"});  // ".." then "sub"
  ASSERT_TRUE(session->waitForScreen("inner.bin")) << session->screen();
  session->keys({"Down", "Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + "inner.bin\n\n" +
                              expected::allPhases() + expected::completion());
  EXPECT_EQ(readBytes(dir.file("sub/inner.bin")), (Bytes{0xFF, 0xA5}));
}

TEST_F(TerminalDialog, TypedNameIsChosen) {
  start();
  session->keys({"1", "Enter"});
  session->keys({"5", "Enter"});
  ASSERT_TRUE(session->waitForScreen("ALL FORMAT (*.*)")) << session->screen();
  session->type("b.bin");
  ASSERT_TRUE(session->waitForScreen("ファイル名: b.bin")) << session->screen();
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(1) + "b.bin\n\n" +
                              expected::allPhases() + expected::completion());
  EXPECT_EQ(readBytes(dir.file("b.bin")), Bytes{0x25});
}

TEST_F(TerminalDialog, WildcardShowsOnlyMatchingFiles) {
  writeBytes(dir.file("C.TXT"), {0x01});
  start();
  openDialogForComplement();
  ASSERT_TRUE(session->waitForScreen("b.bin"));
  session->type("*.txt");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: *.txt")) << session->screen();
  std::string screen = session->screen();
  EXPECT_NE(screen.find("a.txt"), std::string::npos) << screen;
  EXPECT_NE(screen.find("C.TXT"), std::string::npos) << "the case of a letter aside\n" << screen;
  EXPECT_EQ(screen.find("b.bin"), std::string::npos) << screen;
  EXPECT_NE(screen.find("sub/"), std::string::npos) << screen;
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

TEST_F(TerminalDialog, EscapeIsReport02AndTheTerminalIsRestored) {
  start();
  openDialogForComplement();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + expected::fileFailure(2));
}

TEST_F(TerminalDialog, ResizeWhileOpenRedrawsAndStillWorks) {
  start();
  openDialogForComplement();
  session->resize(50, 12);
  ASSERT_TRUE(session->waitForScreen("ALL FORMAT (*.*)")) << session->screen();
  session->resize(120, 40);
  ASSERT_TRUE(session->waitForScreen("ALL FORMAT (*.*)")) << session->screen();
  session->type("a.txt");
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0xEF});
}

TEST_F(TerminalDialog, TerminationWhileOpenGivesTheTerminalBack) {
  start();
  openDialogForComplement();
  ASSERT_TRUE(waitForFile(dir.file("pid.txt")));
  // The modes the guard must undo are really set while the dialog is open.
  EXPECT_EQ(session->format(kModes), "keypad 1 cursor keys 1 cursor shown 0 mouse 1 sgr 1");
  ASSERT_EQ(kill(std::stoi(readText(dir.file("pid.txt"))), SIGTERM), 0);
  EXPECT_EQ(finish(), 128 + SIGTERM);
}

TEST_F(TerminalDialog, KeysDoNothingWhileTheTerminalIsTooSmall) {
  start();
  openDialogForComplement();
  session->keys({"Down"});  // "sub" is selected before the screen shrinks
  session->resize(20, 6);
  ASSERT_TRUE(session->waitForScreen("端末が小さすぎます")) << session->screen();
  session->keys({"Enter"});
  session->keys({"Down", "Enter", "Tab", "a", "Enter"});
  session->resize(100, 30);
  ASSERT_TRUE(session->waitForScreen("ALL FORMAT (*.*)")) << session->screen();
  std::string screen = session->screen();
  EXPECT_NE(screen.find("場所: " + dir.path() + "\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ファイル名: *.*"), std::string::npos) << screen;
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
  EXPECT_EQ(readBytes(dir.file("sub/inner.bin")), (Bytes{0x00, 0x5A}));
}

TEST_F(TerminalDialog, UnknownKeysAreTakenWholeAndIgnored) {
  start("TERM=screen");
  openDialogForComplement();
  session->type("ab cd");
  session->keys({"C-Left"});
  session->keys({"M-x", "F5", "F12", "Insert", "C-F3", "M-Enter"});
  session->type(">");
  ASSERT_TRUE(session->waitForScreen("ファイル名: ab >cd")) << session->screen();
  EXPECT_TRUE(session->onAlternateScreen());
  session->keys({"C-Right"});
  session->type("<");
  ASSERT_TRUE(session->waitForScreen("ファイル名: ab >cd<")) << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
  std::string screen = session->screen();
  EXPECT_EQ(screen.find("5~"), std::string::npos) << "nothing spilled into the shell:\n" << screen;
}

// Inside tmux with the description of another terminal, Home, End and
// Delete arrive in forms that description does not name.
TEST_F(TerminalDialog, HomeEndAndDeleteWorkWhereTheDescriptionDiffers) {
  start("TERM=xterm");
  openDialogForComplement();
  session->type("abc");
  session->keys({"Home", "DC"});
  session->type(">");
  session->keys({"End"});
  session->type("<");
  ASSERT_TRUE(session->waitForScreen("ファイル名: >bc<")) << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

TEST_F(TerminalDialog, LabelsAreReadableUnderTheCLocale) {
  start("LANG=C LC_ALL=C");
  openDialogForComplement();
  std::string screen = session->screen();
  EXPECT_NE(screen.find("変換するファイルを指定"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ファイルの種類: ALL FORMAT (*.*)"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\\xE5"), std::string::npos) << screen;
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

TEST_F(TerminalDialog, HeaderStatesTheOperationAndItsValue) {
  start();
  session->keys({"1", "Enter"});
  session->type("-3");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("処理: 加算減算 -3")) << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
  start();
  openDialogForComplement();
  EXPECT_NE(session->screen().find("変換するファイルを指定  処理: 補数"), std::string::npos)
      << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

// The name is the first file in the list: "..", "sub", then it.
TEST_F(TerminalDialog, ChosenNameWithAnEscapeSequenceDoesNotRecolourTheTerminal) {
  const std::string name = "\x1B[31mred";
  writeBytes(dir.file(name), {0x01});
  start("", BYTETURN_UTF8_BINARY, "err.txt", "/dev/tty");
  openDialogForComplement();
  EXPECT_NE(session->screen().find("\\x1B[31mred"), std::string::npos) << session->screen();
  session->keys({"Down", "Down", "Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file(name)), Bytes{0xFE});
  std::string shown = session->screenWithAttributes();
  EXPECT_NE(shown.find("\\x1B[31mred\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\x1B[31m"), std::string::npos) << "the terminal was recoloured";

  // Redirected, the transcript keeps the name byte for byte.
  start();
  openDialogForComplement();
  session->keys({"Down", "Down", "Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + name + "\n\n" +
                              expected::allPhases() + expected::completion());
}

TEST_F(TerminalDialog, DirectoryAndPatternOpenTheDirectoryFilteredAndThePatternStaysThere) {
  writeBytes(dir.file("sub/notes.txt"), {0x30});
  start();
  openDialogForComplement();
  session->type("sub/*.bin");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("絞り込み: *.bin")) << session->screen();
  std::string screen = session->screen();
  EXPECT_NE(screen.find("場所: " + dir.file("sub")), std::string::npos) << screen;
  EXPECT_NE(screen.find("inner.bin"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("notes.txt"), std::string::npos) << screen;
  session->keys({"Up", "Enter"});  // back up through ".."
  ASSERT_TRUE(session->waitForScreen("a.txt")) << session->screen();
  screen = session->screen();
  EXPECT_EQ(screen.find("絞り込み"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ファイル名: *.*"), std::string::npos) << screen;
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

TEST_F(TerminalDialog, TheStartOfANameIsShownWholeAndTheNextEnterChoosesIt) {
  start();
  openDialogForComplement();
  session->type("b.");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: b.bin")) << session->screen();
  EXPECT_EQ(readBytes(dir.file("b.bin")), Bytes{0x20});
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("b.bin")), Bytes{0xDF});
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + "b.bin\n\n" +
                              expected::allPhases() + expected::completion());
}

// Rows: header 0-2, then "..", "sub", "a.txt", "b.bin" from row 3.
TEST_F(TerminalDialog, ClickSelectsAndDoubleClickOpensAndChooses) {
  start();
  openDialogForComplement();
  session->type(mouseAt(4, 3) + mouseAt(4, 3, false) + mouseAt(4, 3) + mouseAt(4, 3, false));
  ASSERT_TRUE(session->waitForScreen("inner.bin")) << session->screen();
  EXPECT_NE(session->screen().find("場所: " + dir.file("sub")), std::string::npos);
  session->type(mouseAt(4, 3) + mouseAt(4, 3, false));  // one click: selects inner.bin
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("sub/inner.bin")), (Bytes{0xFF, 0xA5}));
}

TEST_F(TerminalDialog, CtrlLDrawsEverythingAnew) {
  start();
  openDialogForComplement();
  std::string tty = session->format("#{pane_tty}");
  {
    std::ofstream stray(tty);
    stray << "\x1B[5;1HSTRAY OUTPUT";
  }
  ASSERT_TRUE(session->waitForScreen("STRAY OUTPUT")) << session->screen();
  session->keys({"C-l"});
  EXPECT_EQ(session->screen().find("STRAY OUTPUT"), std::string::npos) << session->screen();
  EXPECT_NE(session->screen().find("sub/"), std::string::npos) << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

TEST_F(TerminalDialog, TildeInTheNameBoxIsTheHomeDirectory) {
  start("HOME=" + shellQuoted(dir.file("sub")));
  openDialogForComplement();
  session->type("~/inner.bin");
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("sub/inner.bin")), (Bytes{0xFF, 0xA5}));
}

TEST_F(TerminalDialog, DumbTerminalFallsBackToTypingTheName) {
  start("TERM=dumb");
  session->keys({"0", "Enter"});
  ASSERT_TRUE(session->waitForScreen("ファイル名を入力してください")) << session->screen();
  EXPECT_FALSE(session->onAlternateScreen());
  session->type("a.txt");
  session->keys({"Enter"});
  EXPECT_EQ(finish(false), 0);
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0xEF});
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + "a.txt\n\n" +
                              expected::allPhases() + expected::completion());
}

// Both prompts, the dialog and the line a dumb terminal asks for, read
// blanks before a name alike: part of it where a file has them.
TEST_F(TerminalDialog, BlanksBeforeANameAreReadAlikeByBothPrompts) {
  struct Case {
    bool both;                ///< "leading.bin" lies beside " leading.bin"
    std::string typed;
    std::string converted;
  };
  const Case cases[] = {
      {true, " leading.bin", " leading.bin"},
      {false, " leading.bin", " leading.bin"},
      {true, "leading.bin", "leading.bin"},
      {true, "  leading.bin", "leading.bin"},  // no file has two blanks
  };
  for (const char* term : {"", "TERM=dumb"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(term) + " typed '" + c.typed + "'");
      std::remove(dir.file("leading.bin").c_str());
      writeBytes(dir.file(" leading.bin"), {0x01});
      if (c.both) writeBytes(dir.file("leading.bin"), {0x01});
      start(term);
      session->keys({"0", "Enter"});
      ASSERT_TRUE(session->waitForScreen(*term ? "ファイル名を入力してください" : "ALL FORMAT (*.*)"))
          << session->screen();
      session->type(c.typed);
      session->keys({"Enter"});
      EXPECT_EQ(finish(*term == '\0'), 0);
      EXPECT_EQ(readBytes(dir.file(c.converted)), Bytes{0xFE});
      for (const char* other : {" leading.bin", "leading.bin"}) {
        if (other == c.converted || (!c.both && *other == 'l')) continue;
        EXPECT_EQ(readBytes(dir.file(other)), Bytes{0x01}) << other << " was converted";
      }
      EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + c.converted + "\n\n" +
                                  expected::allPhases() + expected::completion());
    }
  }
}

// Progress goes to standard error when it is the terminal: here it is. The
// fault shim slows every read of the file, so each reading pass lasts about
// two seconds, well past the bar's quiet start, however fast the disk.
TEST_F(TerminalDialog, LargeFileShowsProgressThatIsGoneAfterwards) {
  std::string place = placeWithRoomFor(std::uint64_t{128} << 20);
  if (place.empty()) GTEST_SKIP() << noRoomFor(std::uint64_t{128} << 20);
  TempDir memoryDir(place);
  std::string path = memoryDir.file("large.bin");
  makeSparseFile(path, std::uint64_t{128} << 20);
  // 512 reads of the stream's 256 KiB buffer a pass, 4 ms each.
  start(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM + " SHIM_READ_DELAY_MS=4",
        BYTETURN_PLAIN_BINARY, "/dev/tty");
  openDialogForComplement();
  session->type(path);
  session->keys({"Enter"});
  for (const char* bar : {"measuring [", "loading   ["})
    EXPECT_TRUE(session->waitForScreen(bar, std::chrono::seconds(60))) << session->screen();
  EXPECT_EQ(finish(), 0);
  std::string screen = session->screen();
  EXPECT_EQ(screen.find('%'), std::string::npos) << screen;
  EXPECT_EQ(screen.find("MiB"), std::string::npos) << screen;
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + "large.bin\n\n" +
                              expected::allPhases() + expected::completion());
}

// After the dialog the signals act as if it had never run: Ctrl+C while the
// file is converted is an interrupt (status 130), not the dialog library's.
TEST_F(TerminalDialog, InterruptWhileConvertingEndsAsAnInterrupt) {
  struct When {
    const char* phase;  ///< the interrupt comes once the transcript shows it
    bool converted;     ///< what it leaves of the file
  };
  for (When when : {When{"file reopen...OK", false}, When{"data write", true}}) {
    const std::uint64_t size = 64 << 20;
    std::string path = dir.file("large.bin");
    makeSparseFile(path, size);
    // Slow pieces keep the load and the write under way while the signal comes.
    start(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM +
              " SHIM_READ_DELAY_MS=3 SHIM_WRITE_DELAY_MS=300",
          BYTETURN_PLAIN_BINARY);
    openDialogForComplement();
    session->type(path);
    session->keys({"Enter"});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (transcript().find(when.phase) == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(transcript().find(when.phase), std::string::npos) << transcript();
    ASSERT_EQ(kill(std::stoi(readText(dir.file("pid.txt"))), SIGINT), 0);
    EXPECT_EQ(finish(), 128 + SIGINT) << when.phase;
    EXPECT_EQ(transcript().find("正常終了"), std::string::npos);
    EXPECT_TRUE(allBytesAre(path, when.converted ? 0xFF : 0x00, size)) << when.phase;
  }
}

// Ctrl+C while the file is written is taken at once on the terminal: a line
// says the file is being finished, while the write goes on to the end.
TEST_F(TerminalDialog, InterruptDuringTheWriteIsAcknowledgedAtOnce) {
  const std::uint64_t size = 64 << 20;
  std::string path = dir.file("large.bin");
  makeSparseFile(path, size);
  start(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM + " SHIM_WRITE_DELAY_MS=300",
        BYTETURN_PLAIN_BINARY, "/dev/tty");
  openDialogForComplement();
  session->type(path);
  session->keys({"Enter"});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (transcript().find("data write") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(transcript().find("data write"), std::string::npos) << transcript();
  const pid_t pid = std::stoi(readText(dir.file("pid.txt")));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const std::string said = "中断を受け付けました -- ファイルを書き終えてから終了します";
  ASSERT_TRUE(session->waitForScreen(said)) << session->screen();
  EXPECT_FALSE(waitForFile(dir.file("status.txt"), std::chrono::milliseconds(0)))
      << "said only once the run was over";
  // The bar goes on below the line and keeps moving until the file is whole.
  auto barBelowTheLine = [&] {
    const std::string shown = session->screen();
    std::size_t bar = shown.find(said);
    if (bar != std::string::npos) bar = shown.find("writing", bar);
    return bar == std::string::npos ? std::string() : shown.substr(bar, shown.find('\n', bar) - bar);
  };
  std::string bar;
  until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((bar = barBelowTheLine()).empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(bar.empty()) << "no bar after the line:\n" << session->screen();
  std::string moved;
  while ((moved = barBelowTheLine()) == bar && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(moved.empty()) << "the bar went before it moved:\n" << session->screen();
  EXPECT_NE(moved, bar) << "the bar stood still after the line";
  EXPECT_EQ(finish(), 128 + SIGINT);
  EXPECT_TRUE(allBytesAre(path, 0xFF, size));
  const std::string screen = session->screen();
  EXPECT_EQ(screen.find(said), screen.rfind(said)) << "said once: " << screen;
  const std::size_t last = screen.find("中断により終了します -- ファイルは全体を変換し終えています");
  EXPECT_TRUE(last != std::string::npos && last > screen.find(said))
      << "the end of the run says what became of the file: " << screen;
}

// Once every byte is written the file is synced, which on a slow disk can
// take seconds with no bar on the screen: a Ctrl+C then is answered as soon
// as it comes too, long before the sync ends.
TEST_F(TerminalDialog, InterruptDuringTheSyncIsAcknowledgedAtOnce) {
  // More than one piece: a file the write-back has a helper for.
  const std::uint64_t size = 24 << 20;
  std::string path = dir.file("synced.bin");
  makeSparseFile(path, size);
  const std::string syncs = dir.file("syncs.log");
  start(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM + " SHIM_SYNC_LOG=" + syncs +
            " SHIM_SYNC_DELAY_PATH=" + path + " SHIM_SYNC_DELAY_MS=6000",
        BYTETURN_PLAIN_BINARY, "/dev/tty");
  openDialogForComplement();
  session->type(path);
  session->keys({"Enter"});
  // The file's own sync has begun once its path is in the log.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto syncing = [&] { return readText(syncs).find(path + "\n") != std::string::npos; };
  while (!syncing() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(syncing()) << session->screen();
  const pid_t pid = std::stoi(readText(dir.file("pid.txt")));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const std::string said = "中断を受け付けました -- ファイルを書き終えてから終了します";
  EXPECT_TRUE(session->waitForScreen(said)) << session->screen();
  EXPECT_FALSE(waitForFile(dir.file("status.txt"), std::chrono::milliseconds(0)))
      << "said only once the sync was over";
  EXPECT_EQ(finish(), 128 + SIGINT);
  EXPECT_TRUE(allBytesAre(path, 0xFF, size));
  const std::string screen = session->screen();
  EXPECT_EQ(screen.find(said), screen.rfind(said)) << "said once: " << screen;
  const std::size_t last = screen.find("中断により終了します -- ファイルは全体を変換し終えています");
  EXPECT_TRUE(last != std::string::npos && last > screen.find(said))
      << "the end of the run says what became of the file: " << screen;
}

struct GuardedSignal {
  int number;
  const char* name;
};

void PrintTo(const GuardedSignal& signal, std::ostream* out) { *out << signal.name; }

class TerminalDialogSignal : public TerminalDialog,
                             public testing::WithParamInterface<GuardedSignal> {};

// Every signal that ends a program by default, sent while the dialog is
// open, gives the terminal back and then ends byteturn as it would have.
TEST_P(TerminalDialogSignal, WhileOpenGivesTheTerminalBackThenTakesEffect) {
  start();
  openDialogForComplement();
  ASSERT_TRUE(waitForFile(dir.file("pid.txt")));
  EXPECT_EQ(session->format(kModes), "keypad 1 cursor keys 1 cursor shown 0 mouse 1 sgr 1");
  ASSERT_EQ(kill(std::stoi(readText(dir.file("pid.txt"))), GetParam().number), 0);
  EXPECT_EQ(finish(), 128 + GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalDialogSignal,
    testing::Values(GuardedSignal{SIGINT, "SIGINT"}, GuardedSignal{SIGTERM, "SIGTERM"},
                    GuardedSignal{SIGHUP, "SIGHUP"}, GuardedSignal{SIGQUIT, "SIGQUIT"},
                    GuardedSignal{SIGSEGV, "SIGSEGV"}, GuardedSignal{SIGBUS, "SIGBUS"},
                    GuardedSignal{SIGFPE, "SIGFPE"}, GuardedSignal{SIGILL, "SIGILL"},
                    GuardedSignal{SIGABRT, "SIGABRT"}, GuardedSignal{SIGTRAP, "SIGTRAP"},
                    GuardedSignal{SIGSYS, "SIGSYS"}, GuardedSignal{SIGPIPE, "SIGPIPE"},
                    GuardedSignal{SIGALRM, "SIGALRM"}, GuardedSignal{SIGUSR1, "SIGUSR1"},
                    GuardedSignal{SIGUSR2, "SIGUSR2"}, GuardedSignal{SIGVTALRM, "SIGVTALRM"},
                    GuardedSignal{SIGPROF, "SIGPROF"}, GuardedSignal{SIGXCPU, "SIGXCPU"},
                    GuardedSignal{SIGXFSZ, "SIGXFSZ"}),
    [](const testing::TestParamInfo<GuardedSignal>& info) { return std::string(info.param.name); });

/// The set `field` ("SigIgn", "SigCgt") of process `pid` among the standard
/// signals, as the system shows it; all bits set when it cannot be read. The
/// real-time ones above are the C library's, which takes one for its threads.
std::uint64_t signalSet(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0)
      return std::stoull(line.substr(field.size() + 1), nullptr, 16) & 0x7FFFFFFF;
  return ~std::uint64_t{0};
}

std::uint64_t bitOf(int signal) { return std::uint64_t{1} << (signal - 1); }

// What the caller ignored (nohup ignores SIGHUP, a shell's background job
// SIGINT and SIGQUIT) stays ignored while the dialog is open and after it,
// and no handler of the dialog is left once it has gone.
TEST_F(TerminalDialog, SignalsTheCallerIgnoredStayIgnoredAndNoHandlerOutlivesTheDialog) {
  const std::uint64_t size = 128 << 20;
  std::string path = dir.file("large.bin");
  makeSparseFile(path, size);
  // Slow reads keep byteturn converting, its dialog gone, while it is looked at.
  start("", "sh -c " + shellQuoted(std::string("trap '' HUP INT QUIT; exec env LD_PRELOAD=") +
                                   STREAM_FAULT_SHIM + " SHIM_READ_DELAY_MS=4 " +
                                   BYTETURN_PLAIN_BINARY));
  ASSERT_TRUE(waitForFile(dir.file("out.txt"))) << session->screen();
  ASSERT_TRUE(waitForFile(dir.file("pid.txt")));
  const int pid = std::stoi(readText(dir.file("pid.txt")));
  const std::uint64_t ignored = signalSet(pid, "SigIgn");
  const std::uint64_t caught = signalSet(pid, "SigCgt");
  ASSERT_EQ(ignored & (bitOf(SIGHUP) | bitOf(SIGINT) | bitOf(SIGQUIT)),
            bitOf(SIGHUP) | bitOf(SIGINT) | bitOf(SIGQUIT));

  openDialogForComplement();
  EXPECT_EQ(signalSet(pid, "SigIgn"), ignored) << "while the dialog is open";
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(session->onAlternateScreen()) << "a hang-up the caller ignores ends nothing";

  session->type(path);
  session->keys({"Enter"});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (transcript().find("data size calculate") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(signalSet(pid, "SigIgn"), ignored) << "after the dialog";
  EXPECT_EQ(signalSet(pid, "SigCgt"), caught) << "after the dialog";
  // Looked at before the write-back, which holds signals of its own.
  ASSERT_EQ(transcript().find("data write"), std::string::npos) << transcript();
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(allBytesAre(path, 0xFF, size));
}

// A name that starts with "~" but not "~/" is a file of that name where the
// dialog is; only "~" and "~/..." start at the home directory.
TEST_F(TerminalDialog, NameStartingWithATildeIsThatFile) {
  writeBytes(dir.file("~notes.bin"), {0x40});
  writeBytes(dir.file("sub/notes.bin"), {0x41});
  start("HOME=" + shellQuoted(dir.file("sub")));
  openDialogForComplement();
  session->type("~notes.bin");
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("~notes.bin")), Bytes{0xBF});
  EXPECT_EQ(readBytes(dir.file("sub/notes.bin")), Bytes{0x41});
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + "~notes.bin\n\n" +
                              expected::allPhases() + expected::completion());
}

// Keys typed ahead reach the key reader in one read: a whole sequence and
// the keys after it, or a sequence broken off by a key, which must not be
// lost with it. Rows: "..", "sub", "a.txt", "b.bin".
TEST_F(TerminalDialog, SequenceAndKeysInOneReadAreAllTaken) {
  struct Case {
    const char* what;
    std::string typedAhead;  ///< after "b.bin" in the name box, which selects it
    const char* converted;
    Bytes bytes;
  };
  for (const Case& c : {Case{"Up twice, then Return", "\x1B[A\x1B[A\r", "sub/", {}},
                        Case{"a sequence broken off by Return", "\x1B[1\r", "b.bin", {0xDF}},
                        Case{"a mouse report, then Return", mouseAt(0, 90) + "\r", "b.bin",
                             {0xDF}}}) {
    SCOPED_TRACE(c.what);
    writeBytes(dir.file("b.bin"), {0x20});
    start();
    openDialogForComplement();
    session->type("b.bin");
    ASSERT_TRUE(session->waitForScreen("ファイル名: b.bin")) << session->screen();
    session->type(c.typedAhead);
    if (c.bytes.empty()) {
      // Up twice from b.bin selects "sub", which Return opens.
      ASSERT_TRUE(session->waitForScreen("inner.bin")) << session->screen();
      session->keys({"Escape"});
      EXPECT_EQ(finish(), 2);
    } else {
      EXPECT_EQ(finish(), 0);
      EXPECT_EQ(readBytes(dir.file(c.converted)), c.bytes);
    }
  }
}


// Names written in decomposed form (marks after their base, as some systems
// store them) show joined, and the composed form typed finds them.
TEST_F(TerminalDialog, DecomposedNamesShowJoinedAndTheComposedFormFindsThem) {
  const std::string kana = "\u304B\u3099\u304D\u3099\u304F\u3099_\u30CF\u309A\u30B9.txt";
  const std::string hangul = "\u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165";
  writeBytes(dir.file(kana), {0x01});
  writeBytes(dir.file(hangul), {0x01});
  writeBytes(dir.file("\u306F\u309A.txt"), {0x01});
  writeBytes(dir.file("\u306F.txt"), {0x01});
  start();
  openDialogForComplement();
  session->type("がぎ");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: がぎぐ_パス.txt")) << session->screen();
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file(kana)), Bytes{0xFE});
  EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + kana + "\n\n" +
                              expected::allPhases() + expected::completion());
}

// The same name composed and decomposed are two files: the one whose bytes
// were typed is converted, and only that one, whichever sorts first.
TEST_F(TerminalDialog, ANameTypedExactlyConvertsThatFileNotItsTwin) {
  const std::string composed = "\u30D1.dat";          // パ as one character
  const std::string decomposed = "\u30CF\u309A.dat";  // ハ and the semi-voiced mark
  struct Case {
    const std::string& typed;
    const std::string& other;
  };
  for (const Case& c : {Case{composed, decomposed}, Case{decomposed, composed}}) {
    SCOPED_TRACE(c.typed == composed ? "composed" : "decomposed");
    writeBytes(dir.file(composed), {0x01});
    writeBytes(dir.file(decomposed), {0x01});
    start();
    openDialogForComplement();
    session->type(c.typed);
    session->keys({"Enter"});
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(readBytes(dir.file(c.typed)), Bytes{0xFE});
    EXPECT_EQ(readBytes(dir.file(c.other)), Bytes{0x01}) << "the twin was converted";
    EXPECT_EQ(transcript(), expected::transcriptUntilDialog(0) + c.typed + "\n\n" +
                                expected::allPhases() + expected::completion());
  }
}

// Names that look alike are told apart on the screen (a blank at the end
// shows, in the name box too); typed, the name with the trailing blank is
// the one converted.
TEST_F(TerminalDialog, NamesThatLookAlikeAreToldApart) {
  for (const char* name : {"trailing.bin ", "trailing.bin"}) writeBytes(dir.file(name), {0x01});
  start();
  openDialogForComplement();
  session->type("trailing.bin ");
  ASSERT_TRUE(session->waitForScreen("ファイル名: trailing.bin\\x20\n")) << session->screen();
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("trailing.bin ")), Bytes{0xFE});
  EXPECT_EQ(readBytes(dir.file("trailing.bin")), Bytes{0x01});
}

// Enter takes only what the list highlights: a start that several names
// share converts none of them, the start of one is shown whole first.
TEST_F(TerminalDialog, EnterTakesOnlyWhatTheScreenShows) {
  writeBytes(dir.file("ab.txt"), {0x30});
  writeBytes(dir.file("plain.txt"), {0x30});
  start();
  openDialogForComplement();
  session->type("a");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("ALL FORMAT (*.*)")) << session->screen();
  EXPECT_TRUE(session->onAlternateScreen()) << "a start two names share chose one";
  session->keys({"C-u"});
  session->type("pl");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: plain.txt")) << session->screen();
  EXPECT_EQ(readBytes(dir.file("plain.txt")), Bytes{0x30}) << "shown before it is taken";
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("plain.txt")), Bytes{0xCF});
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0x10});
  EXPECT_EQ(readBytes(dir.file("ab.txt")), Bytes{0x30});
}

// Typed, or reached by browsing and chosen in the list.
TEST_F(TerminalDialog, APathPastTheLimitIsSaidAndTheDialogStays) {
  const std::string folder(200, 'd');
  const std::string name = std::string(60, 'f') + ".bin";
  mkdir(dir.file(folder).c_str(), 0700);
  writeBytes(dir.file(folder + "/" + name), {0x01});
  start();
  openDialogForComplement();
  session->type(std::string(260, 'x'));
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("パスが長すぎます")) << session->screen();
  EXPECT_NE(session->screen().find("上限 255 バイト"), std::string::npos) << session->screen();
  EXPECT_TRUE(session->onAlternateScreen());
  session->keys({"C-u"});
  session->type("ddd");
  session->keys({"Enter"});  // opens the folder, the keys in its list
  ASSERT_TRUE(session->waitForScreen(std::string(40, 'f'))) << session->screen();
  ASSERT_EQ(session->screen().find("パスが長すぎます"), std::string::npos) << session->screen();
  session->keys({"End", "Enter"});
  const std::string said = "パスが長すぎます: " +
                           std::to_string(dir.file(folder + "/" + name).size()) +
                           " バイト (上限 255 バイト)";
  ASSERT_TRUE(session->waitForScreen(said)) << session->screen();
  EXPECT_TRUE(session->onAlternateScreen());
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
  EXPECT_EQ(readBytes(dir.file(folder + "/" + name)), Bytes{0x01});
}

TEST_F(TerminalDialog, JoinedEmojiAndUnexaminedEntriesShowAsTheyAre) {
  writeBytes(dir.file("\U0001F468\u200D\U0001F469.txt"), {0x01});
  writeBytes(dir.file("hidden-size.bin"), {0x01});
  start(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM + " SHIM_STAT_ERROR_NAME=hidden-size.bin",
        BYTETURN_PLAIN_BINARY);
  openDialogForComplement();
  std::string screen = session->screen();
  EXPECT_EQ(screen.find("\\xE2\\x80\\x8D"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\U0001F468"), std::string::npos) << screen;
  std::string row;
  for (const std::string& line : lines(screen))
    if (line.find("hidden-size.bin") != std::string::npos) row = line;
  EXPECT_NE(row.find("不明"), std::string::npos) << screen;
  EXPECT_EQ(row.find("0 B"), std::string::npos) << screen;
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

// Rows: header 0-2, then "..", "sub", "a.txt", "b.bin" from row 3.
TEST_F(TerminalDialog, MouseReportsInTheSgrFormReachEveryColumn) {
  start();
  openDialogForComplement();
  EXPECT_EQ(session->format("#{mouse_sgr_flag}"), "1");
  session->resize(250, 30);
  ASSERT_TRUE(session->waitForScreen("ALL FORMAT (*.*)")) << session->screen();
  session->type(mouseAt(5, 240) + mouseAt(5, 240, false));
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0xEF});
}

TEST_F(TerminalDialog, AReleaseAfterTheChoiceIsNotLeftForTheShell) {
  readLeftover = true;
  start();
  openDialogForComplement();
  // A double click on a.txt chooses it; its last release is still unread.
  session->type(mouseAt(5, 3) + mouseAt(5, 3, false) + mouseAt(5, 3) + mouseAt(5, 3, false));
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0xEF});
  ASSERT_TRUE(waitForFile(dir.file("leftover-read")));
  EXPECT_EQ(readText(dir.file("leftover.txt")), "") << "left for the shell";
}

TEST_F(TerminalDialog, TabCompletesAndASecondTabListsTheNames) {
  writeBytes(dir.file("ab.txt"), {0x30});
  start();
  openDialogForComplement();
  session->type("su");
  session->keys({"Tab"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: sub/\n")) << session->screen();
  session->type("in");
  session->keys({"Tab"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: sub/inner.bin")) << session->screen();
  session->keys({"C-u"});
  session->type("a");
  session->keys({"Tab"});
  ASSERT_TRUE(session->waitForScreen("候補 (2): a.txt  ab.txt")) << session->screen();
  session->keys({"Tab"});  // nothing more to complete: to the list, at a.txt
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0xEF});
}

/// How far from the end of the list the selection is, from the position
/// the screen shows above the list (`12/345`); -1 where none shows.
long entriesAfterTheSelected(const std::string& screen) {
  for (const std::string& line : lines(screen)) {
    std::size_t slash = line.find('/');
    if (line.find("── ") == std::string::npos || slash == std::string::npos) continue;
    std::size_t from = line.rfind(' ', slash) + 1;
    try {
      return std::stol(line.substr(slash + 1)) - std::stol(line.substr(from, slash - from));
    } catch (const std::exception&) {
      return -1;
    }
  }
  return -1;
}

// A start several names share: Tab completes it, the next Tab lists them,
// and Enter completes it too without taking either. Where Tab has nothing
// to complete, and with Shift+Tab whatever the name, the keys go to the
// list, where End selects the last entry (in the name box it would only
// move the cursor); "zlast.bin" is that entry.
TEST_F(TerminalDialog, SharedStartsCompleteAndOtherwiseTabGoesToTheList) {
  for (const char* name : {"note-1.txt", "note-2.txt", "zlast.bin"})
    writeBytes(dir.file(name), {0x30});
  start();
  openDialogForComplement();
  session->type("n");
  session->keys({"Tab"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: note-\n")) << session->screen();
  session->keys({"Tab"});
  ASSERT_TRUE(session->waitForScreen("候補 (2): note-1.txt  note-2.txt")) << session->screen();
  session->keys({"C-u"});
  session->type("no");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: note-\n")) << session->screen();
  EXPECT_TRUE(session->onAlternateScreen()) << "Enter on a shared start took a name";
  auto selectionEndsUp = [&](long after) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (entriesAfterTheSelected(session->screen()) != after &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return entriesAfterTheSelected(session->screen()) == after;
  };
  struct Case {
    const char* typed;
    const char* key;
    const char* box;  ///< the name box once the key has gone to the list
  };
  // In the list, the name box shows the highlighted file.
  for (Case c : {Case{"", "Tab", "ファイル名: zlast.bin\n"},
                 Case{"qq", "Tab", "ファイル名: zlast.bin\n"},
                 Case{"su", "BTab", "ファイル名: zlast.bin\n"}}) {
    SCOPED_TRACE(std::string(c.key) + " after '" + c.typed + "'");
    // To the list, off its last entry, and back to an empty name box.
    session->keys({"Down", "End", "Up", "Tab", "C-u"});
    ASSERT_TRUE(selectionEndsUp(1)) << session->screen();
    if (*c.typed) session->type(c.typed);
    session->keys({c.key, "End"});
    ASSERT_TRUE(selectionEndsUp(0)) << session->screen();
    EXPECT_NE(session->screen().find(c.box), std::string::npos) << session->screen();
  }
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("zlast.bin")), Bytes{0xCF});
  for (const char* name : {"note-1.txt", "note-2.txt"})
    EXPECT_EQ(readBytes(dir.file(name)), Bytes{0x30}) << name;
}

TEST_F(TerminalDialog, LeftRightAndBackspaceMoveBetweenFolders) {
  start();
  openDialogForComplement();
  session->keys({"Down", "Right"});  // into "sub"
  ASSERT_TRUE(session->waitForScreen("inner.bin")) << session->screen();
  session->keys({"Left"});
  ASSERT_TRUE(session->waitForScreen("場所: " + dir.path() + "\n")) << session->screen();
  session->keys({"Right"});  // "sub" was left selected
  ASSERT_TRUE(session->waitForScreen("inner.bin")) << session->screen();
  session->keys({"Tab", "C-u", "BSpace"});  // an empty name box: up
  ASSERT_TRUE(session->waitForScreen("場所: " + dir.path() + "\n")) << session->screen();
  // A folder opened by typing leaves the keys to the list.
  session->type("sub");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("inner.bin")) << session->screen();
  session->keys({"End", "Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("sub/inner.bin")), (Bytes{0xFF, 0xA5}));
}

TEST_F(TerminalDialog, AFolderSlowToReadSaysSoAndEscStopsIt) {
  mkdir(dir.file("big").c_str(), 0700);
  for (int i = 0; i < 3000; ++i) writeBytes(dir.file("big/f" + std::to_string(i)), {});
  // Each entry read takes a millisecond: the folder takes seconds.
  start(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM + " SHIM_READDIR_DELAY_US=1000",
        BYTETURN_PLAIN_BINARY);
  openDialogForComplement();
  session->type("big");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("フォルダーを読み込んでいます")) << session->screen();
  session->keys({"Escape"});
  ASSERT_TRUE(session->waitForScreen("読み込みを中止しました")) << session->screen();
  EXPECT_NE(session->screen().find("場所: " + dir.path() + "\n"), std::string::npos)
      << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

/// Waits until the screen holds every one of `texts` at once.
bool screenHoldsAll(TmuxSession& session, const std::vector<std::string>& texts) {
  auto all = [&] {
    std::string screen = session.screen();
    for (const std::string& text : texts)
      if (screen.find(text) == std::string::npos) return false;
    return true;
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!all() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return all();
}

// The folder the dialog opens in is slow to read: the dialog is drawn
// meanwhile (anew when the terminal is resized), what is typed shows in
// the name box at once, and it stays the name box's when the reading ends,
// here stopped with Esc.
TEST_F(TerminalDialog, WhileAFolderIsReadTheNameBoxShowsWhatIsTyped) {
  for (int i = 0; i < 4000; ++i) writeBytes(dir.file("f" + std::to_string(i)), {});
  // 5 ms an entry: the folder takes 20 seconds, and is stopped long before.
  start(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM + " SHIM_READDIR_DELAY_US=5000",
        BYTETURN_PLAIN_BINARY);
  session->keys({"0", "Enter"});
  const std::string reading = "フォルダーを読み込んでいます";
  ASSERT_TRUE(screenHoldsAll(*session, {reading, "場所: " + dir.path() + "\n",
                                        "ファイルの種類: ALL FORMAT (*.*)\n", "ファイル名: *.*\n"}))
      << session->screen();
  // Narrowed meanwhile, it is drawn anew: the key help is cut where it ends.
  session->resize(60, 20);
  ASSERT_TRUE(screenHoldsAll(*session, {reading, "Ctrl+R: 再読込…\n"})) << session->screen();
  session->type("b.bx");
  session->keys({"BSpace"});
  session->type("in");
  ASSERT_TRUE(screenHoldsAll(*session, {reading, "ファイル名: b.bin\n"})) << session->screen();
  session->keys({"Escape"});
  ASSERT_TRUE(screenHoldsAll(*session, {"読み込みを中止しました", "ファイル名: b.bin\n"}))
      << session->screen();
  EXPECT_TRUE(session->onAlternateScreen()) << "Esc while reading cancelled the dialog";
  session->keys({"Enter"});
  expectOnlyBBinComplemented();
}

// In a folder of many entries, a name and Enter typed as soon as the
// dialog shows take that file, whether they came while it was read or
// after: the keys act in the order they came.
TEST_F(TerminalDialog, ANameTypedAheadInABigFolderTakesThatFile) {
  for (int i = 0; i < 100000; ++i) writeBytes(dir.file("f" + std::to_string(i)), {});
  start();
  session->keys({"0", "Enter"});
  ASSERT_TRUE(session->waitForScreen("ALL FORMAT (*.*)")) << session->screen();
  session->type("b.bin");
  session->keys({"Enter"});
  expectOnlyBBinComplemented();
}

TEST_F(TerminalDialog, APastedNameIsInsertedNotChosen) {
  start();
  openDialogForComplement();
  session->paste("a.txt\n");
  ASSERT_TRUE(session->waitForScreen("ファイル名: a.txt")) << session->screen();
  EXPECT_TRUE(session->onAlternateScreen()) << "the pasted line end chose the file";
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0x10});
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0xEF});
}

// What was pasted is kept, controls and escapes shown escaped: never joined
// into the name of another file, never acting as keys.
TEST_F(TerminalDialog, APasteKeepsItsControlsAndTakesOnlyTheFileItNames) {
  writeBytes(dir.file("tabhere.bin"), {0x01});
  writeBytes(dir.file("tab\there.bin"), {0x01});
  writeBytes(dir.file("ab.bin"), {0x01});
  start();
  openDialogForComplement();
  session->paste("a\x1B[31mb.bin");
  ASSERT_TRUE(session->waitForScreen("ファイル名: a\\x1B[31mb.bin")) << session->screen();
  EXPECT_TRUE(session->onAlternateScreen()) << "the pasted escape cancelled";
  session->keys({"C-u"});
  session->paste("tab\there.bin");
  ASSERT_TRUE(session->waitForScreen("ファイル名: tab\\x09here.bin")) << session->screen();
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("tab\there.bin")), Bytes{0xFE});
  EXPECT_EQ(readBytes(dir.file("tabhere.bin")), Bytes{0x01}) << "the paste was joined";
  EXPECT_EQ(readBytes(dir.file("ab.bin")), Bytes{0x01});
}

// One candidate on the screen: moved in the list, the name box shows the
// highlighted file, so it never says one name while Enter takes another.
TEST_F(TerminalDialog, TheNameBoxShowsTheFileTheListHighlights) {
  writeBytes(dir.file("abc"), {0x01});
  writeBytes(dir.file("abc.bin"), {0x01});
  start();
  openDialogForComplement();
  session->type("abc");
  ASSERT_TRUE(session->waitForScreen("ファイル名: abc\n")) << session->screen();
  session->keys({"Down"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: abc.bin\n")) << session->screen();
  session->keys({"Home"});  // "..": the pattern, naming no file
  ASSERT_TRUE(session->waitForScreen("ファイル名: *.*\n")) << session->screen();
  session->keys({"Down", "Down", "Down", "Down"});  // sub, a.txt, abc, abc.bin
  ASSERT_TRUE(session->waitForScreen("ファイル名: abc.bin\n")) << session->screen();
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("abc.bin")), Bytes{0xFE});
  EXPECT_EQ(readBytes(dir.file("abc")), Bytes{0x01});
}

// Ctrl+N and Ctrl+P move as Down and Up; a highlighted file that has gone
// when the folder is read again leaves the highlight on its neighbour.
TEST_F(TerminalDialog, CtrlNAndCtrlPMoveAndAGoneFileLeavesItsNeighbour) {
  writeBytes(dir.file("c.bin"), {0x01});
  start();
  openDialogForComplement();
  session->keys({"C-n", "C-n", "C-n", "C-n", "C-p"});  // sub, a.txt, b.bin, c.bin, b.bin
  ASSERT_TRUE(session->waitForScreen("ファイル名: b.bin\n")) << session->screen();
  std::remove(dir.file("b.bin").c_str());
  session->keys({"C-r"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: c.bin\n")) << session->screen();
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("c.bin")), Bytes{0xFE});
  EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0x10});
}

// Backspace takes what shows as one character: a joined emoji, a flag,
// never half of one.
TEST_F(TerminalDialog, BackspaceTakesWhatShowsAsOneCharacter) {
  start();
  openDialogForComplement();
  session->type("a\U0001F468\u200D\U0001F469\u200D\U0001F467");
  session->keys({"BSpace"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: a\n")) << session->screen();
  session->type("\U0001F1EF\U0001F1F5\U0001F1EF\U0001F1F5");
  session->keys({"Left", "BSpace"});
  session->type("b");
  ASSERT_TRUE(session->waitForScreen("ファイル名: ab\U0001F1EF\U0001F1F5\n")) << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

TEST_F(TerminalDialog, TypingFromTheListStartsANewName) {
  start();
  openDialogForComplement();
  session->type("b.b");
  session->keys({"Left", "Down"});  // the cursor inside the name, then to the list
  session->type("a.");
  ASSERT_TRUE(session->waitForScreen("ファイル名: a.\n")) << session->screen();
  session->keys({"Down"});  // a paste from the list is a new name too
  session->paste("b.bin");
  ASSERT_TRUE(session->waitForScreen("ファイル名: b.bin\n")) << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

TEST_F(TerminalDialog, CountPositionAndRereading) {
  start();
  openDialogForComplement();
  session->type("sub");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen(" 1 件 ")) << session->screen();  // ".." not counted
  session->keys({"Down"});
  ASSERT_TRUE(session->waitForScreen(" 1/1 ")) << session->screen();
  writeBytes(dir.file("sub/new.bin"), {0x30});
  session->keys({"F5"});
  ASSERT_TRUE(session->waitForScreen("new.bin")) << session->screen();
  EXPECT_NE(session->screen().find(" 1/2 "), std::string::npos) << "inner.bin stays selected";
  writeBytes(dir.file("sub/newer.bin"), {0x30});
  session->keys({"C-r"});
  ASSERT_TRUE(session->waitForScreen("newer.bin")) << session->screen();
  EXPECT_NE(session->screen().find(" 1/3 "), std::string::npos) << session->screen();
  session->keys({"Enter"});
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(readBytes(dir.file("sub/inner.bin")), (Bytes{0xFF, 0xA5}));
}

TEST_F(TerminalDialog, ShellEditingKeysInTheNameBox) {
  start();
  openDialogForComplement();
  session->type("abc def");
  session->keys({"C-b", "C-b"});
  session->type(">");
  ASSERT_TRUE(session->waitForScreen("ファイル名: abc d>ef")) << session->screen();
  session->keys({"C-d"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: abc d>f\n")) << session->screen();
  session->keys({"C-k"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: abc d>\n")) << session->screen();
  session->keys({"M-b"});
  session->type("<");
  session->keys({"C-a", "C-f"});
  session->type("!");
  ASSERT_TRUE(session->waitForScreen("ファイル名: a!bc <d>\n")) << session->screen();
  session->keys({"M-f"});
  session->type("#");
  ASSERT_TRUE(session->waitForScreen("ファイル名: a!bc# <d>\n")) << session->screen();
  // Alt with the arrows moves by words too.
  session->keys({"C-e", "C-u"});
  session->type("abc def ghi");
  session->keys({"M-Left"});
  session->type("<");
  session->keys({"M-Left", "M-Left"});
  session->type("[");
  session->keys({"M-Right"});
  session->type("]");
  ASSERT_TRUE(session->waitForScreen("ファイル名: abc [def] <ghi\n")) << session->screen();
  session->keys({"Escape"});
  EXPECT_EQ(finish(), 2);
}

// Without an alternate screen the dialog's last frame would stay under the
// transcript. The build without sanitizers: for the Linux console the screen
// library loads a mouse library of the system that keeps a little memory.
TEST_F(TerminalDialog, TerminalsWithoutAnAlternateScreenAreClearedAfterwards) {
  for (const char* term : {"TERM=linux", "TERM=vt100"}) {
    writeBytes(dir.file("a.txt"), {0x10});
    start(term, BYTETURN_PLAIN_BINARY, "err.txt", "/dev/tty");
    openDialogForComplement();
    session->type("a.txt");
    session->keys({"Enter"});
    EXPECT_EQ(finish(), 0) << term;
    std::string screen = session->screen();
    EXPECT_EQ(screen.find("場所: "), std::string::npos) << term << "\n" << screen;
    EXPECT_NE(screen.find("正常終了"), std::string::npos) << term << "\n" << screen;
    EXPECT_EQ(readBytes(dir.file("a.txt")), Bytes{0xEF}) << term;
  }
}

}  // namespace
