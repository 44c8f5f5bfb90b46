#include "conversion/progress_meter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

TEST(ProgressMeter, LineShowsBarPercentAndMebibytes) {
  EXPECT_EQ(ProgressMeter::line("loading", 0, 100 * kMiB),
            "loading [------------------------------]   0%  0 / 100 MiB");
  EXPECT_EQ(ProgressMeter::line("loading", 50 * kMiB, 100 * kMiB),
            "loading [###############---------------]  50%  50 / 100 MiB");
  EXPECT_EQ(ProgressMeter::line("x", 300 * kMiB, 100 * kMiB),
            "x [##############################] 100%  100 / 100 MiB") << "past the end is full";
  EXPECT_EQ(ProgressMeter::line("x", 0, 0), "x [##############################] 100%  0 / 0 MiB");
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
  EXPECT_EQ(contentOf(terminal), "\r" + line + "\r" + std::string(line.size(), ' ') + "\r");
  std::fclose(terminal);
}

TEST(ProgressMeter, ShortFilesAndMissingTerminalsDrawNothing) {
  std::FILE* terminal = std::tmpfile();
  {
    ProgressMeter small(terminal, "loading", ProgressMeter::kShownFrom - 1);
    ProgressMeter nowhere(nullptr, "loading", 100 * kMiB);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    small.update(1);
    nowhere.update(1);
  }
  EXPECT_EQ(contentOf(terminal), "");
  std::fclose(terminal);
}

}  // namespace
