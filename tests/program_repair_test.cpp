// byteturn killed outright while it writes a file back (SIGKILL, which no
// program can hold), and started again: the next start finds the repair
// record and puts the file back as it was, before anything is asked, even
// when that repair is killed in turn. A record that no longer matches its
// file leaves both alone; where no record can be written, the conversion
// goes on and says so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "tests/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/roomy_place.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

/// The records in the state folder under `state`.
std::vector<std::string> recordsIn(const std::string& state) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(state + "/byteturn", missing))
    if (entry.path().extension() == ".rec") names.push_back(entry.path().string());
  return names;
}

class ProgramRepair : public testing::Test {
 protected:
  void SetUp() override {
    place = placeWithRoomFor(size);
    if (place.empty()) GTEST_SKIP() << noRoomFor(size);
    dir = std::make_unique<TempDir>(place);
    path = dir->file("large.bin");
  }

  RunOptions options(bool slowWrites) const {
    RunOptions run;
    run.workingDirectory = dir->path();
    run.environment = {"XDG_STATE_HOME=" + state.path()};
    if (slowWrites) {
      // Each piece of the write takes a while, so a kill finds it under way.
      run.environment.push_back(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM);
      run.environment.push_back("SHIM_WRITE_DELAY_MS=40");
    }
    return run;
  }

  /// Starts complementing the file and kills byteturn `after` its write began.
  void killDuringWrite(std::chrono::microseconds after) {
    ProgramRun program(BYTETURN_PLAIN_BINARY, "0\nlarge.bin\n", options(true));
    ASSERT_TRUE(program.waitForOutput("data write\n", std::chrono::seconds(60)));
    std::this_thread::sleep_for(after);
    program.sendSignal(SIGKILL);
    EXPECT_EQ(program.finish().signal, SIGKILL);
  }

  /// A start that ends at the first prompt: its repair is all it does.
  RunResult startAndLeave(bool slowWrites = false) {
    return runProgram(BYTETURN_PLAIN_BINARY, "9\n", options(slowWrites));
  }

  bool partlyConverted() const {
    Bytes now = readBytes(path);
    return now != original && now != complemented(original);
  }

  const std::uint64_t size = 32 * kMiB;  // four pieces of the write-back
  std::string place;
  std::unique_ptr<TempDir> dir;
  TempDir state;
  std::string path;
  Bytes original = patternBytes(static_cast<std::size_t>(size), 12);
};

// Killed anywhere in the write, the file is as it was after the next start,
// which says so in one line and prints its transcript as ever.
TEST_F(ProgramRepair, KilledAnywhereInTheWriteIsUndoneAtTheNextStart) {
  std::mt19937 random(20261220);
  int leftPartly = 0;
  const int runs = 6;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    writeBytes(path, original);
    killDuringWrite(std::chrono::microseconds(random() % 150000));
    if (recordsIn(state.path()).empty()) {
      // Killed before the record, so before the first byte, or after the end.
      Bytes now = readBytes(path);
      EXPECT_TRUE(now == original || now == complemented(original)) << "no record of the write";
      continue;
    }
    if (partlyConverted()) ++leftPartly;

    RunResult next = startAndLeave();
    EXPECT_EQ(next.err, expected::repaired(path));
    EXPECT_EQ(next.out, expected::banner() + expected::credits() + expected::operationPrompt() +
                            "\n" + expected::invalidData());
    EXPECT_EQ(next.exitStatus, 1);
    ASSERT_EQ(readBytes(path), original);
    EXPECT_TRUE(recordsIn(state.path()).empty());
    // Nothing is left to do for the start after.
    EXPECT_EQ(startAndLeave().err, "");
  }
  EXPECT_GT(leftPartly, 0) << "no kill came mid-write: nothing was tested";
}

// The repair only ever writes original bytes and keeps the record until the
// file is synced: killed in its turn, the start after finishes it.
TEST_F(ProgramRepair, RepairKilledIsFinishedByTheStartAfter) {
  std::mt19937 random(7);
  int killedMidRepair = 0;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    writeBytes(path, original);
    // Late in the write, so most pieces need putting back.
    killDuringWrite(std::chrono::milliseconds(120));
    {
      ProgramRun repair(BYTETURN_PLAIN_BINARY, "9\n", options(true));
      std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 60000));
      repair.sendSignal(SIGKILL);
      RunResult killed = repair.finish();
      if (killed.signal == SIGKILL && killed.out.empty() && partlyConverted()) ++killedMidRepair;
    }
    RunResult next = startAndLeave();
    EXPECT_EQ(readBytes(path), original) << next.err;
    EXPECT_TRUE(recordsIn(state.path()).empty());
  }
  EXPECT_GT(killedMidRepair, 0) << "no repair was killed halfway: nothing was tested";
}

struct Change {
  const char* name;
  std::function<void(const std::string& path)> make;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class ProgramRepairMismatch : public ProgramRepair, public testing::WithParamInterface<Change> {};

// Killed as the write begins, then changed by someone else: the next start
// touches neither file nor record, and names the record.
TEST_P(ProgramRepairMismatch, FileChangedSinceIsLeftAlone) {
  writeBytes(path, original);
  RunOptions killed = options(false);
  killed.environment.push_back(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM);
  killed.environment.push_back("SHIM_SIGNAL_ON_WRITE=" + std::to_string(SIGKILL));
  EXPECT_EQ(runProgram(BYTETURN_PLAIN_BINARY, "0\nlarge.bin\n", killed).signal, SIGKILL);
  std::vector<std::string> records = recordsIn(state.path());
  ASSERT_EQ(records.size(), 1u);
  GetParam().make(path);
  Bytes changed = readBytes(path);

  for (int start = 0; start < 2; ++start) {
    RunResult next = startAndLeave();
    EXPECT_EQ(next.err, expected::recordMismatch(records[0]));
    EXPECT_EQ(next.out, expected::banner() + expected::credits() + expected::operationPrompt() +
                            "\n" + expected::invalidData());
    EXPECT_EQ(readBytes(path), changed);
    EXPECT_EQ(recordsIn(state.path()), records);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ProgramRepairMismatch,
    testing::Values(Change{"Replaced",
                           [](const std::string& path) {
                             writeBytes(path + ".new", patternBytes(32 * kMiB, 12));
                             std::filesystem::rename(path + ".new", path);
                           }},
                    Change{"Edited",
                           [](const std::string& path) {
                             int fd = ::open(path.c_str(), O_WRONLY);
                             ASSERT_GE(fd, 0);
                             ASSERT_EQ(::pwrite(fd, "edit", 4, 5 * kMiB), 4);
                             ::close(fd);
                           }},
                    Change{"Resized",
                           [](const std::string& path) {
                             std::filesystem::resize_file(path, 32 * kMiB + 1);
                           }}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// Where no state folder can be made the conversion goes on as ever, with one
// line saying a kill could not be repaired.
TEST(ProgramRepairFolder, NoStateFolderIsOneLineAndTheConversion) {
  TempDir dir;
  writeBytes(dir.file("data.bin"), patternBytes(5000));
  writeBytes(dir.file("not-a-folder"), {1});
  RunOptions options;
  options.workingDirectory = dir.path();
  options.environment = {"XDG_STATE_HOME=" + dir.file("not-a-folder")};
  RunResult result = runProgram(BYTETURN_PLAIN_BINARY, "0\ndata.bin\n", options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, expected::transcriptUntilDialog(0) + "data.bin\n\n" +
                            expected::allPhases() + expected::completion());
  EXPECT_EQ(result.err, expected::recordUnavailable("Not a directory"));
  EXPECT_EQ(readBytes(dir.file("data.bin")), complemented(patternBytes(5000)));
}

}  // namespace
