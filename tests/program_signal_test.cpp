// byteturn while it writes a file back, with every signal another process or
// the system could send arriving at random moments: none may leave the file
// partly converted. Only SIGKILL can, and the faults of the program itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "tests/support/program_run.h"
#include "tests/support/roomy_place.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

/// Every signal a program can hold: all but KILL and STOP, and but those
/// its own faults raise.
std::vector<int> holdableSignals() {
  std::vector<int> signals;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
        signal == SIGTRAP || signal == SIGSYS)
      continue;
    signals.push_back(signal);
  }
  return signals;
}

/// The byte at `offset` of the file at `path`.
int byteAt(const std::string& path, off_t offset) {
  int fd = open(path.c_str(), O_RDONLY);
  unsigned char byte = 0;
  ssize_t got = pread(fd, &byte, 1, offset);
  close(fd);
  return got == 1 ? byte : -1;
}

TEST(ProgramSignals, NoneLeavesTheFilePartlyConverted) {
  const std::uint64_t size = 32 * kMiB;  // four pieces of the write-back
  std::string place = placeWithRoomFor(size);
  if (place.empty()) GTEST_SKIP() << noRoomFor(size);
  const std::vector<int> all = holdableSignals();
  std::mt19937 random(20261220);
  int sentWhileWriting = 0;
  const int runs = 6;
  for (int run = 0; run < runs; ++run) {
    TempDir dir(place);
    std::string path = dir.file("large.bin");
    makeSparseFile(path, size);
    RunOptions options;
    options.workingDirectory = dir.path();
    // Each piece of the write takes a while, so the signals find it under way.
    options.environment = {std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM,
                           "SHIM_WRITE_DELAY_MS=40"};
    ProgramRun program(BYTETURN_PLAIN_BINARY, "0\nlarge.bin\n", options);
    ASSERT_TRUE(program.waitForOutput("data write\n", std::chrono::seconds(60)));

    std::vector<int> signals = all;
    std::shuffle(signals.begin(), signals.end(), random);
    for (int signal : signals) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      program.sendSignal(signal);
    }
    // The last byte goes out last: still as it was, every signal came mid-write.
    if (byteAt(path, static_cast<off_t>(size - 1)) == 0x00) ++sentWhileWriting;
    RunResult result = program.finish();

    EXPECT_NE(result.signal, 0) << "run " << run << ": a held signal ends it afterwards";
    EXPECT_TRUE(allBytesAre(path, 0xFF, size)) << "run " << run << ": partly converted";
  }
  EXPECT_GT(sentWhileWriting, runs / 2) << "the signals came too late to test anything";
}

}  // namespace
