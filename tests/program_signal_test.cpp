// byteturn while it writes a file back, with every signal another process or
// the system could send arriving at random moments: none may leave the file
// partly converted, those named after a fault included. Only SIGKILL can,
// and the faults of the program itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

#include "tests/support/program_run.h"
#include "tests/support/roomy_place.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

/// Every signal a program can hold: all but KILL and STOP.
std::vector<int> holdableSignals() {
  std::vector<int> signals;
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) signals.push_back(signal);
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

/// Starts byteturn complementing a sparse file of `size` bytes in `dir`,
/// each piece of its write slowed down, and returns once it writes.
std::unique_ptr<ProgramRun> startSlowWrite(const TempDir& dir, std::uint64_t size) {
  makeSparseFile(dir.file("large.bin"), size);
  RunOptions options;
  options.workingDirectory = dir.path();
  // Each piece of the write takes a while, so the signals find it under way.
  options.environment = {std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM,
                         "SHIM_WRITE_DELAY_MS=40"};
  auto program = std::make_unique<ProgramRun>(BYTETURN_PLAIN_BINARY, "0\nlarge.bin\n", options);
  if (!program->waitForOutput("data write\n", std::chrono::seconds(60))) return nullptr;
  return program;
}

struct SentSignal {
  int number;
  const char* name;
};

void PrintTo(const SentSignal& sent, std::ostream* out) { *out << sent.name; }

class ProgramSignalSent : public testing::TestWithParam<SentSignal> {};

// The signals a fault of the program raises, and the one of a file-size
// limit, when another process sends them: each waits until the file is
// written whole and closed, then ends byteturn as it would have.
TEST_P(ProgramSignalSent, WaitsForTheWholeFileThenEndsIt) {
  const std::uint64_t size = 32 * kMiB;
  std::string place = placeWithRoomFor(size);
  if (place.empty()) GTEST_SKIP() << noRoomFor(size);
  TempDir dir(place);
  std::unique_ptr<ProgramRun> program = startSlowWrite(dir, size);
  ASSERT_NE(program, nullptr);
  program->sendSignal(GetParam().number);
  EXPECT_EQ(byteAt(dir.file("large.bin"), static_cast<off_t>(size - 1)), 0x00)
      << "sent after the write had ended: nothing tested";
  RunResult result = program->finish();
  EXPECT_EQ(result.signal, GetParam().number) << result.err;
  EXPECT_EQ(result.out.find("正常終了"), std::string::npos);
  EXPECT_TRUE(allBytesAre(dir.file("large.bin"), 0xFF, size)) << "partly converted";
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalSent,
                         testing::Values(SentSignal{SIGSEGV, "SIGSEGV"}, SentSignal{SIGBUS, "SIGBUS"},
                                         SentSignal{SIGILL, "SIGILL"}, SentSignal{SIGFPE, "SIGFPE"},
                                         SentSignal{SIGTRAP, "SIGTRAP"}, SentSignal{SIGSYS, "SIGSYS"},
                                         SentSignal{SIGXFSZ, "SIGXFSZ"}),
                         [](const testing::TestParamInfo<SentSignal>& info) {
                           return std::string(info.param.name);
                         });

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
    std::unique_ptr<ProgramRun> started = startSlowWrite(dir, size);
    ASSERT_NE(started, nullptr);
    ProgramRun& program = *started;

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
