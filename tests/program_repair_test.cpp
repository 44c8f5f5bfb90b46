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

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "tests/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/roomy_place.h"
#include "tests/support/scratch_file_system.h"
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

  /// Complements the file and is killed as its write begins: the record is
  /// there, and nothing of the file is converted yet.
  void killAtFirstWrite(std::vector<std::string> settings = {}) {
    RunOptions killed = options(false);
    killed.environment.push_back(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM);
    killed.environment.push_back("SHIM_SIGNAL_ON_WRITE=" + std::to_string(SIGKILL));
    killed.environment.insert(killed.environment.end(), settings.begin(), settings.end());
    EXPECT_EQ(runProgram(BYTETURN_PLAIN_BINARY, "0\nlarge.bin\n", killed).signal, SIGKILL);
  }

  /// Killed late in the write until the file is left partly converted.
  void leavePartlyConverted() {
    writeBytes(path, original);
    for (int attempt = 0; attempt < 20 && !partlyConverted(); ++attempt) {
      writeBytes(path, original);
      std::filesystem::remove_all(state.path() + "/byteturn");
      killDuringWrite(std::chrono::milliseconds(60 + 10 * attempt));
    }
    ASSERT_TRUE(partlyConverted()) << "no kill came mid-write";
    ASSERT_EQ(recordsIn(state.path()).size(), 1u);
  }

  /// The answers that convert the file, and the transcript of a run whose
  /// conversion is refused (03) before its first phase.
  const std::string convert = "0\nlarge.bin\n";
  std::string refusedTranscript() const {
    return expected::transcriptUntilDialog(0) + "large.bin\n\n" + expected::fileFailure(3);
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

// The repair at the start could not put the file back (a write failed): the
// conversion of that same file repairs it first, now that it can, and then
// converts it whole, leaving no record that would undo it later.
TEST_F(ProgramRepair, PendingRecordIsActedOnBeforeTheFileIsConverted) {
  leavePartlyConverted();
  RunOptions failing = options(false);
  failing.environment.push_back(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM);
  failing.environment.push_back("SHIM_PWRITE_FAIL=1:5");
  RunResult result = runProgram(BYTETURN_PLAIN_BINARY, convert, failing);
  EXPECT_EQ(result.err, expected::repairFailed("Input/output error", path) + expected::repaired(path));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, expected::transcriptUntilDialog(0) + "large.bin\n\n" +
                            expected::allPhases() + expected::completion());
  EXPECT_EQ(readBytes(path), complemented(original));
  EXPECT_TRUE(recordsIn(state.path()).empty());
}

// A record of the file that cannot be acted on keeps it from conversion
// (03), with both lines: why the record stays, and why nothing is done.
TEST_F(ProgramRepair, PendingRecordThatStaysKeepsTheFileAsItIs) {
  writeBytes(path, original);
  killAtFirstWrite();
  std::vector<std::string> records = recordsIn(state.path());
  ASSERT_EQ(records.size(), 1u);
  editInPlace(path, 5 * kMiB, {'e', 'd', 'i', 't'});
  const Bytes changed = readBytes(path);
  RunResult result = runProgram(BYTETURN_PLAIN_BINARY, convert, options(false));
  EXPECT_EQ(result.err, expected::recordMismatch(records[0]) + expected::recordMismatch(records[0]) +
                            expected::repairPending(records[0]));
  EXPECT_EQ(result.out, refusedTranscript());
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(readBytes(path), changed);
  EXPECT_EQ(recordsIn(state.path()), records);
}

// A run started while another one's repair puts the file back is refused
// (03) with nothing written; the repair finishes.
TEST_F(ProgramRepair, SecondRunDuringARepairIsRefused) {
  leavePartlyConverted();
  const Bytes partly = readBytes(path);
  std::string pause = dir->file("pause");
  RunOptions held = options(false);
  held.environment.push_back(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM);
  held.environment.push_back("SHIM_PAUSE_FILE=" + pause);
  held.environment.push_back("SHIM_PAUSE_AT=write");
  ProgramRun repair(BYTETURN_PLAIN_BINARY, "9\n", held);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(pause + ".reached") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(pause + ".reached"));

  RunResult second = runProgram(BYTETURN_PLAIN_BINARY, convert, options(false));
  EXPECT_EQ(second.err, expected::openError(expected::heldByAnotherRun()));
  EXPECT_EQ(second.out, refusedTranscript());
  EXPECT_EQ(second.exitStatus, 3);
  EXPECT_EQ(readBytes(path), partly);

  writeBytes(pause, {});
  EXPECT_EQ(repair.finish().err, expected::repaired(path));
  EXPECT_EQ(readBytes(path), original);
  EXPECT_TRUE(recordsIn(state.path()).empty());
}

// Where the state folder's file system has no hard links, the record is
// named by a rename that never replaces, or else made under its name
// exclusively; either way a kill is put back at the next start. Only where
// no way works does the write go on without a record, and say so.
TEST_F(ProgramRepair, RecordKeptWhereTheFolderHasNoHardLinks) {
  struct Case {
    const char* name;
    std::vector<std::string> refused;
  };
  const std::string eperm = "=" + std::to_string(EPERM), einval = "=" + std::to_string(EINVAL);
  for (const Case& c : {Case{"no hard links", {"SHIM_LINK_ERROR" + eperm}},
                        Case{"no safe rename either", {"SHIM_LINK_ERROR" + eperm,
                                                       "SHIM_RENAME_NOREPLACE_ERROR" + einval}}}) {
    SCOPED_TRACE(c.name);
    writeBytes(path, original);
    killAtFirstWrite(c.refused);
    std::vector<std::string> records = recordsIn(state.path());
    ASSERT_EQ(records.size(), 1u) << "no record kept";
    EXPECT_EQ(readBytes(records[0]).size() > 0, true);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(state.path() + "/byteturn"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 1u) << "an unfinished record was left beside it";
    EXPECT_EQ(startAndLeave().err, expected::repaired(path));
    EXPECT_TRUE(recordsIn(state.path()).empty());
  }
  // No way at all: the conversion goes on without, as it says.
  writeBytes(path, original);
  RunOptions none = options(false);
  none.environment.push_back(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM);
  for (const char* setting : {"SHIM_LINK_ERROR", "SHIM_RENAME_NOREPLACE_ERROR", "SHIM_EXCLUSIVE_ERROR"})
    none.environment.push_back(setting + eperm);
  RunResult result = runProgram(BYTETURN_PLAIN_BINARY, convert, none);
  EXPECT_EQ(result.err, expected::recordUnavailable("Operation not permitted"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readBytes(path), complemented(original));
  EXPECT_TRUE(std::filesystem::is_empty(state.path() + "/byteturn"));
}

// Records in a state folder that is not the user's alone are never acted
// on: another user's folder, or a folder reached through a link (whose
// unfinished records stay too); and within the user's own folder, another
// user's record. The start says so once and goes on without them.
TEST_F(ProgramRepair, RecordsNotTheUsersOwnAreNeverActedOn) {
  if (geteuid() != 0) SKIP_FOR_WANT_OF("giving a folder or record to another user needs root");
  leavePartlyConverted();
  const Bytes partly = readBytes(path);
  const std::string folder = state.path() + "/byteturn";
  const std::string record = recordsIn(state.path())[0];
  struct Case {
    const char* name;
    std::function<void()> make, undo;
    std::string err;
  };
  const Case cases[] = {
      {"the folder another user's",
       [&] { ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0); },
       [&] { ASSERT_EQ(chown(folder.c_str(), 0, 0), 0); },
       expected::recordUnreadable(expected::notOwnAlone(), folder + "/")},
      {"the folder a link",
       [&] {
         std::filesystem::rename(folder, state.path() + "/real");
         std::filesystem::create_directory_symlink(state.path() + "/real", folder);
         writeBytes(state.path() + "/real/1-1-1.part", {'B', 'T', 'R', 'E', 'P', 'A', 'I', 'R'});
       },
       [&] {
         EXPECT_TRUE(std::filesystem::exists(state.path() + "/real/1-1-1.part"));
         std::filesystem::remove(state.path() + "/real/1-1-1.part");
         std::filesystem::remove(folder);
         std::filesystem::rename(state.path() + "/real", folder);
       },
       expected::recordUnreadable(expected::notOwnAlone(), folder + "/")},
      {"the record another user's",
       [&] { ASSERT_EQ(chown(record.c_str(), 65534, 65534), 0); },
       [&] { ASSERT_EQ(chown(record.c_str(), 0, 0), 0); },
       expected::recordsPassedOver(folder + "/")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    RunResult next = startAndLeave();
    EXPECT_EQ(next.err, c.err);
    EXPECT_EQ(next.exitStatus, 1);
    EXPECT_EQ(readBytes(path), partly);
    c.undo();
    EXPECT_EQ(recordsIn(state.path()), std::vector<std::string>{record});
  }
  // Once the user's own again, the record puts the file back.
  EXPECT_EQ(startAndLeave().err, expected::repaired(path));
  EXPECT_EQ(readBytes(path), original);
}

// Files of other programs in the state folder, and names this program never
// gives, are never read as records nor cleared away, whatever they hold: the
// start and the conversion go on without a word of them. What a killed
// writer of this program left goes.
TEST(ProgramRepairFolder, LeftoversNotOfThisProgramAreLeftAlone) {
  TempDir dir, state;
  const std::string folder = state.file("byteturn");
  std::filesystem::create_directories(folder);
  const Bytes mark = {'B', 'T', 'R', 'E', 'P', 'A', 'I', 'R'};
  struct Leftover {
    const char* name;
    Bytes content;
  };
  const Leftover others[] = {
      {"notes.rec", {'n', 'o', 't', 'e', 's', '\n'}},
      {"download.part", patternBytes(700)},
      {".rec", mark},
      {".part", mark},
      {"803-1f2e.rec", mark},
      {"803-1f2e-4242-1-2.rec", mark},
      {"803-1f2e-4242-1.part", mark},
      {"803-1f2e-4242.rec.part", mark},
  };
  for (const Leftover& other : others) writeBytes(folder + "/" + other.name, other.content);
  writeBytes(folder + "/803-1f2e-4242.part", mark);
  writeBytes(dir.file("data.bin"), patternBytes(5000));
  RunOptions options;
  options.workingDirectory = dir.path();
  options.environment = {"XDG_STATE_HOME=" + state.path()};
  RunResult result = runProgram(BYTETURN_PLAIN_BINARY, "0\ndata.bin\n", options);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, expected::transcriptUntilDialog(0) + "data.bin\n\n" +
                            expected::allPhases() + expected::completion());
  EXPECT_EQ(readBytes(dir.file("data.bin")), complemented(patternBytes(5000)));
  for (const Leftover& other : others)
    EXPECT_EQ(readBytes(folder + "/" + other.name), other.content) << other.name;
  EXPECT_FALSE(std::filesystem::exists(folder + "/803-1f2e-4242.part"))
      << "a killed writer's unfinished record stays";
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++left;
  EXPECT_EQ(left, std::size(others)) << "the conversion's record stays";
}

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
