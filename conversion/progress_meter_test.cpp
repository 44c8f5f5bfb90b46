/*
 * Checks the meter from two sides: the text of its line, computed from byte counts and widths
 * alone, and the exact characters it writes to a temporary file or a pseudo-terminal. The drawing
 * tests run on the real clock, so they sleep past the 300 ms quiet start, and past the 150 ms
 * between redraws, before an update that must show. They build their expected output with the line
 * function itself, so the layout is pinned by the literal strings of the first two tests.
 */
#include "conversion/progress_meter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/pseudo_terminal.h"

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

TEST(ProgressMeter, LineShowsBarPercentAndMebibytes) {
  EXPECT_EQ(ProgressMeter::line("loading", 0, 100 * kMiB),
            "loading [------------------------------]   0%  0 / 100 MiB");
  EXPECT_EQ(ProgressMeter::line("loading", 50 * kMiB, 100 * kMiB),
            "loading [###############---------------]  50%  50 / 100 MiB");
  EXPECT_EQ(ProgressMeter::line("x", 300 * kMiB, 100 * kMiB),
            "x [##############################] 100%  100 / 100 MiB") << "past the end is full";
  // A pass over nothing counts as complete, which keeps a total of 0 out of the divisions.
  EXPECT_EQ(ProgressMeter::line("x", 0, 0), "x [##############################] 100%  0 / 0 MiB");
}

// 1 GiB, half done: the whole line is 64 columns; the terminal's last column
// stays free.
TEST(ProgressMeter, LineFitsTheTerminalLosingBarMebibytesBarAndLabelInTurn) {
  struct Case {
    int columns;
    const char* line;
  };
  // Beside the bar, 34 columns are taken: 11 up to its opening bracket, 6 from the closing one
  // through the per cent, 17 kept for the widest mebibytes. At 45 columns 44 are usable, just
  // enough for the shortest bar of 10; at 44 the mebibytes go, and the bar grows to 43 - 17 = 26.
  for (Case c : {
           Case{0, "measuring [###############---------------]  50%  512 / 1024 MiB"},
           Case{65, "measuring [###############---------------]  50%  512 / 1024 MiB"},
           Case{64, "measuring [##############---------------]  50%  512 / 1024 MiB"},
           Case{45, "measuring [#####-----]  50%  512 / 1024 MiB"},
           Case{44, "measuring [#############-------------]  50%"},
           Case{40, "measuring [###########-----------]  50%"},
           Case{28, "measuring [#####-----]  50%"},
           Case{27, "measuring  50%"},
           Case{15, "measuring  50%"},
           Case{14, " 50%"},
           Case{5, " 50%"},
           Case{4, ""},
           Case{1, ""},
       }) {
    EXPECT_EQ(ProgressMeter::line("measuring", 512 * kMiB, 1024 * kMiB, c.columns), c.line)
        << c.columns << " columns";
  }
}

// However wide the terminal, the line stays on one row, and the bar keeps
// its length from the start of the pass to its end.
TEST(ProgressMeter, LineNeverReachesTheLastColumnAndKeepsItsBarThroughThePass) {
  const std::uint64_t total = (std::uint64_t{1} << 40) + 5;  // six-digit figures
  for (int columns = 1; columns <= 120; ++columns) {
    std::string first = ProgressMeter::line("loading  ", 0, total, columns);
    std::string last = ProgressMeter::line("loading  ", total, total, columns);
    EXPECT_LT(last.size(), static_cast<std::size_t>(columns)) << columns << " columns: " << last;
    // Where no bar fits, both searches find nothing and compare equal.
    EXPECT_EQ(first.find(']'), last.find(']')) << columns << " columns:\n" << first << "\n"
                                               << last;
  }
}

std::string contentOf(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::getc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(ProgressMeter, DrawsOnlyForLongPassesAndErasesItself) {
  std::FILE* terminal = std::tmpfile();
  {
    ProgressMeter meter(terminal, "loading", 100 * kMiB);
    meter.update(10 * kMiB);  // too early: a quick pass never shows a bar
    EXPECT_EQ(contentOf(terminal), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    std::fseek(terminal, 0, SEEK_END);
    meter.update(50 * kMiB);
  }
  std::string line = ProgressMeter::line("loading", 50 * kMiB, 100 * kMiB);
  // The first return, line and return are the update's; the rest is the destructor erasing with as
  // many blanks as the line was wide.
  EXPECT_EQ(contentOf(terminal), "\r" + line + "\r\r" + std::string(line.size(), ' ') + "\r");
  std::fclose(terminal);
}

// A narrower terminal rewraps the bar drawn before onto several rows; the
// cursor waits where it begins, so everything from there down is blanked.
TEST(ProgressMeter, RedrawFollowsTheTerminalsWidthAndBlanksABarThatWrapped) {
  const std::uint64_t total = 1024 * kMiB;
  auto line = [&](std::uint64_t done, int columns) {
    return ProgressMeter::line("measuring", done, total, columns);
  };
  for (const char* type : {"xterm", "dumb"}) {
    SCOPED_TRACE(type);
    const bool erases = std::string(type) != "dumb";
    PseudoTerminal terminal(100, type);
    ProgressMeter meter(terminal.stream(), "measuring", total);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    meter.update(256 * kMiB);
    EXPECT_EQ(terminal.output(), "\r" + line(256 * kMiB, 100) + "\r");

    terminal.resize(40);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The bar on screen is 63 wide, more than the 40 columns now there. Without an erase sequence
    // only 39 columns can be blanked, and the new line fills exactly those, so no padding follows
    // it.
    meter.update(512 * kMiB);
    // Where the terminal cannot blank, at least the bar's first row is.
    EXPECT_EQ(terminal.output(),
              erases ? "\r\x1B[J" + line(512 * kMiB, 40) + "\r" : "\r" + line(512 * kMiB, 40) + "\r");

    terminal.resize(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    meter.update(768 * kMiB);
    EXPECT_EQ(terminal.output(), "\r" + line(768 * kMiB, 100) + "\r") << "wider: nothing wrapped";

    // No sleep is needed here, as finishing ignores the redraw interval. It also resets the drawn
    // width to 0, which makes the second call return at once.
    terminal.resize(30);
    meter.finish();
    EXPECT_EQ(terminal.output(), erases ? std::string("\r\x1B[J\r") : "\r" + std::string(29, ' ') + "\r");
    meter.finish();
    EXPECT_EQ(terminal.output(), "") << "erased once";
  }
}

TEST(ProgressMeter, ShortFilesAndMissingTerminalsDrawNothing) {
  std::FILE* terminal = std::tmpfile();
  {
    ProgressMeter small(terminal, "loading", ProgressMeter::kShownFrom - 1);
    ProgressMeter nowhere(nullptr, "loading", 100 * kMiB);
    // Outlasts the quiet start, so that only the size or the missing terminal can be what keeps
    // the meters silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    small.update(1);
    nowhere.update(1);
  }
  EXPECT_EQ(contentOf(terminal), "");
  std::fclose(terminal);
}

}  // namespace
