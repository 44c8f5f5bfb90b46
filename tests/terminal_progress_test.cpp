// The progress bar as a person at a terminal sees it once the work is done:
// byteturn runs in a real terminal (tmux) with the answers from a file and
// everything it prints on the terminal, and the screen must hold the phase
// lines and nothing of the bars drawn between them.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "conversion/progress_meter.h"
#include "tests/support/expected_texts.h"
#include "tests/support/roomy_place.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

/// What the screen shows from the last row that starts with `from` on,
/// without the empty rows below.
std::string screenFrom(const std::string& screen, const std::string& from) {
  std::size_t at = screen.rfind("\n" + from);
  std::string tail = at == std::string::npos ? screen : screen.substr(at + 1);
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  return tail;
}

// The whole bar takes some 64 columns for a file of 1 GiB: at 40 it would
// wrap. The fault shim slows every read of the file, so each reading pass
// lasts some seconds and is drawn many times, however fast the disk.
TEST(TerminalProgress, NarrowOrNarrowedTerminalKeepsOnlyThePhaseLines) {
  if (!tmuxFound()) GTEST_SKIP() << "needs tmux";
  std::string place = placeWithRoomFor(kGiB);
  if (place.empty()) GTEST_SKIP() << noRoomFor(kGiB);
  TempDir dir(place);
  writeBytes(dir.file("answers"), {'0', '\n', 'l', 'a', 'r', 'g', 'e', '.', 'b', 'i', 'n', '\n'});
  struct Case {
    int columns;        ///< when byteturn starts
    int narrowedTo;     ///< once the first bar is on the screen; 0: never
  };
  for (Case c : {Case{40, 0}, Case{100, 40}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, narrowed to " +
                 std::to_string(c.narrowedTo));
    makeSparseFile(dir.file("large.bin"), kGiB);
    std::remove(dir.file("status.txt").c_str());
    std::string run = std::string("exec env LANG=C.UTF-8 TERM=screen LD_PRELOAD=") +
                      STREAM_FAULT_SHIM + " SHIM_READ_DELAY_MS=1 " + BYTETURN_PLAIN_BINARY +
                      " < answers";
    TmuxSession session("cd " + shellQuoted(dir.path()) + " && sh -c " + shellQuoted(run) +
                            "; echo $? > status.txt; sleep 600",
                        c.columns, 30);
    ASSERT_TRUE(session.waitForScreen("measuring [", std::chrono::seconds(60)))
        << session.screen();
    if (c.narrowedTo != 0) session.resize(c.narrowedTo, 30);
    ASSERT_TRUE(waitForFile(dir.file("status.txt"), std::chrono::seconds(120)))
        << session.screen();
    EXPECT_EQ(readText(dir.file("status.txt")), "0\n");
    std::string screen = session.screen();
    EXPECT_EQ(screenFrom(screen, "large.bin") + "\n",
              "large.bin\n\n" + expected::allPhases() + expected::completion())
        << screen;
    for (const char* left : {"[#", "-]", "%", "MiB"})
      EXPECT_EQ(screen.find(left), std::string::npos) << left << " stayed:\n" << screen;
    EXPECT_TRUE(allBytesAre(dir.file("large.bin"), 0xFF, kGiB));
  }
}

// A signal before the write ends the run at once, in the midst of a pass:
// the bar goes with it, so the shell's prompt follows the pass's phase line.
TEST(TerminalProgress, SignalBeforeTheWriteTakesTheBarAlong) {
  if (!tmuxFound()) GTEST_SKIP() << "needs tmux";
  const std::uint64_t size = ProgressMeter::kShownFrom;
  TempDir dir;
  writeBytes(dir.file("answers"), {'0', '\n', 'l', 'a', 'r', 'g', 'e', '.', 'b', 'i', 'n', '\n'});
  struct Case {
    const char* bar;      ///< the pass the signal comes in
    const char* lastLine;  ///< what the screen ends with after it
    int signal;
    const char* term;
  };
  for (Case c : {Case{"measuring [", "data size calculate", SIGINT, "screen"},
                 Case{"loading   [", "file reopen...OK", SIGTERM, "screen"},
                 Case{"loading  ", "file reopen...OK", SIGINT, "dumb"}}) {
    SCOPED_TRACE(std::string(c.bar) + ", signal " + std::to_string(c.signal) + ", TERM=" + c.term);
    makeSparseFile(dir.file("large.bin"), size);
    std::remove(dir.file("status.txt").c_str());
    std::remove(dir.file("pid.txt").c_str());
    // The shell's own pid becomes byteturn's by exec.
    std::string run = std::string("echo $$ > pid.txt; exec env LANG=C.UTF-8 TERM=") + c.term +
                      " LD_PRELOAD=" + STREAM_FAULT_SHIM + " SHIM_READ_DELAY_MS=20 " +
                      BYTETURN_PLAIN_BINARY + " < answers";
    TmuxSession session("cd " + shellQuoted(dir.path()) + " && sh -c " + shellQuoted(run) +
                            "; echo $? > status.txt; sleep 600",
                        100, 30);
    ASSERT_TRUE(session.waitForScreen(c.bar, std::chrono::seconds(60))) << session.screen();
    ASSERT_TRUE(session.waitForScreen("%", std::chrono::seconds(60))) << session.screen();
    ASSERT_TRUE(waitForFile(dir.file("pid.txt"))) << session.screen();
    ASSERT_EQ(kill(std::stoi(readText(dir.file("pid.txt"))), c.signal), 0);
    ASSERT_TRUE(waitForFile(dir.file("status.txt"), std::chrono::seconds(120)))
        << session.screen();
    EXPECT_EQ(readText(dir.file("status.txt")), std::to_string(128 + c.signal) + "\n");
    std::string screen = session.screen();
    // The shell may say how the run ended, on a line of its own.
    std::string tail = screenFrom(screen, c.lastLine);
    if (std::size_t at = tail.find("\nTerminated"); at != std::string::npos) tail.erase(at);
    EXPECT_EQ(tail, c.lastLine) << screen;
    for (const char* left : {"[#", "[-", "-]", "%", "MiB"})
      EXPECT_EQ(screen.find(left), std::string::npos) << left << " stayed:\n" << screen;
    EXPECT_TRUE(allBytesAre(dir.file("large.bin"), 0x00, size));
  }
}

}  // namespace
