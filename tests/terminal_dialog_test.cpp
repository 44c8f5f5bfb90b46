// The open-file dialog as a person at a terminal sees it: byteturn runs in a
// real terminal (tmux) with its standard output redirected to a file, keys
// are sent, and the screen, the transcript and the file are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <thread>

#include "tests/support/expected_texts.h"
#include "tests/support/roomy_place.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

class TerminalDialog : public testing::Test {
 protected:
  TerminalDialog() {
    mkdir(dir.file("sub").c_str(), 0700);
    writeBytes(dir.file("sub/inner.bin"), {0x00, 0x5A});
    writeBytes(dir.file("a.txt"), {0x10});
    writeBytes(dir.file("b.bin"), {0x20});
  }

  /// Starts byteturn in the test directory; the terminal settings are saved
  /// before and after it so the test can compare them.
  void start(const std::string& environment = "",
             const std::string& binary = BYTETURN_UTF8_BINARY,
             const std::string& errorTo = "err.txt") {
    // The inner shell becomes byteturn, so the pid it notes is byteturn's.
    std::string run = "echo $$ > pid.txt; exec env LANG=C.UTF-8 " + environment + " " +
                      binary + " > out.txt 2> " + errorTo;
    std::string script = "cd " + shellQuoted(dir.path()) + " && stty -g > tty-before && sh -c " +
                         shellQuoted(run) +
                         "; echo $? > status.txt; stty -g > tty-after; sleep 600";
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
    if (dialogDrawn) {
      EXPECT_EQ(session->screen().find("ALL FORMAT"), std::string::npos) << session->screen();
    }
    return std::stoi(readText(dir.file("status.txt")));
  }
  std::string transcript() { return readText(dir.file("out.txt")); }

  TempDir dir;
  std::unique_ptr<TmuxSession> session;
};

TEST_F(TerminalDialog, ShowsTitleDirectoryEntriesFilterAndNameBox) {
  start();
  openDialogForComplement();
  std::string screen = session->screen();
  EXPECT_NE(screen.find("変換するファイルを指定"), std::string::npos) << screen;
  EXPECT_NE(screen.find(dir.path()), std::string::npos) << screen;
  EXPECT_NE(screen.find("../"), std::string::npos) << screen;
  EXPECT_NE(screen.find("sub/"), std::string::npos) << screen;
  EXPECT_LT(screen.find("sub/"), screen.find("a.txt")) << "directories come first";
  EXPECT_NE(screen.find("ファイル名: *.*"), std::string::npos) << screen;
  EXPECT_TRUE(session->onAlternateScreen());
  session->keys({"Escape"});
  finish();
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
  start();
  openDialogForComplement();
  ASSERT_TRUE(session->waitForScreen("b.bin"));
  session->type("*.txt");
  session->keys({"Enter"});
  ASSERT_TRUE(session->waitForScreen("ファイル名: *.txt")) << session->screen();
  std::string screen = session->screen();
  EXPECT_NE(screen.find("a.txt"), std::string::npos) << screen;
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
  ASSERT_EQ(kill(std::stoi(readText(dir.file("pid.txt"))), SIGTERM), 0);
  EXPECT_EQ(finish(), 128 + SIGTERM);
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

// Progress goes to standard error when it is the terminal: here it is.
TEST_F(TerminalDialog, LargeFileShowsProgressThatIsGoneAfterwards) {
  std::string place = placeWithRoomFor(std::uint64_t{2} << 30);
  if (place.empty()) GTEST_SKIP() << noRoomFor(std::uint64_t{2} << 30);
  TempDir memoryDir(place);
  std::string path = memoryDir.file("large.bin");
  makeSparseFile(path, std::uint64_t{2} << 30);
  start("", BYTETURN_PLAIN_BINARY, "/dev/tty");
  openDialogForComplement();
  session->type(path);
  session->keys({"Enter"});
  EXPECT_TRUE(session->waitForScreen("%  ", std::chrono::seconds(60))) << session->screen();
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
    std::remove(dir.file("status.txt").c_str());
    std::remove(dir.file("tty-after").c_str());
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

}  // namespace
