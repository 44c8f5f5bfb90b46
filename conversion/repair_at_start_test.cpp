// The repair at the start, on real files through a file access that keeps
// written data apart until it is synced, so a power cut can be simulated at
// every point of a conversion or of the repair itself, with any part of the
// unsynced data reaching the disk.
#include "conversion/repair_at_start.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "conversion/byte_transform.h"
#include "conversion/convert_file.h"
#include "conversion/repair_record.h"
#include "conversion/sector_fingerprint.h"
#include "tests/support/captured_console.h"
#include "tests/support/conversion_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/memory_state_folder.h"
#include "tests/support/power_cut_file_access.h"
#include "tests/support/scripted_file_access.h"
#include "tests/support/temp_dir.h"

namespace {

/// The record a conversion of the file at `path` (holding `original`) writes.
std::vector<std::uint8_t> recordFor(const std::string& path, const Bytes& original,
                                    Operation operation, std::int32_t value) {
  FileState state;
  EXPECT_TRUE(platformFileAccess().stateAtPath(path, state));
  RepairRecord record;
  record.device = state.device;
  record.file = state.file;
  record.size = original.size();
  record.operation = operation;
  record.value = value;
  record.path = path;
  record.fingerprints.resize(sectorsIn(original.size()));
  fingerprintAll(original.data(), original.size(), record.fingerprints.data());
  return encodeRecord(record);
}

class RepairAtStart : public testing::Test {
 protected:
  std::string repair() {
    CapturedConsole console;
    repairInterruptedConversions(platformFileAccess(), folder, console.console());
    EXPECT_EQ(console.out(), "") << "the transcript is not the repair's";
    return console.err();
  }
  /// The file as a conversion killed after `sectors` sectors leaves it.
  void convertedUpTo(std::size_t sectors) {
    Bytes partly = original;
    std::size_t end = std::min(original.size(), sectors * kSectorSize);
    transformBytes(partly.data(), end, Operation::AddSubtract, 3);
    writeBytes(path, partly);
  }

  TempDir dir;
  std::string path = dir.file("data.bin");
  const Bytes original = patternBytes(5 * kSectorSize + 99, 4);
  MemoryStateFolder folder;
};

// Every converted sector is put back, wherever the conversion stopped.
TEST_F(RepairAtStart, PutsEveryConvertedSectorBack) {
  for (std::size_t sectors = 0; sectors <= sectorsIn(original.size()); ++sectors) {
    writeBytes(path, original);
    folder.records["a.rec"] = recordFor(path, original, Operation::AddSubtract, 3);
    convertedUpTo(sectors);
    EXPECT_EQ(repair(), expected::repaired(path));
    EXPECT_EQ(readBytes(path), original) << sectors << " sectors converted";
    EXPECT_TRUE(folder.records.empty());
  }
}

// Converted sectors in any order, not only a prefix: a disk that lost power
// keeps what it kept.
TEST_F(RepairAtStart, ConvertedSectorsAnywhere) {
  writeBytes(path, original);
  folder.records["a.rec"] = recordFor(path, original, Operation::Complement, 0);
  Bytes mixed = original;
  for (std::size_t sector : {1u, 3u, 5u})
    transformBytes(mixed.data() + sector * kSectorSize,
                   std::min(kSectorSize, mixed.size() - sector * kSectorSize),
                   Operation::Complement, 0);
  writeBytes(path, mixed);
  repair();
  EXPECT_EQ(readBytes(path), original);
}

struct Mismatch {
  const char* name;
  std::function<void(const std::string& path, const Bytes& original)> change;
};

void PrintTo(const Mismatch& m, std::ostream* out) { *out << m.name; }

class RepairAtStartMismatch : public RepairAtStart, public testing::WithParamInterface<Mismatch> {};

// A file that no longer matches its record is someone else's now: neither
// it nor the record is touched, and the record's path is given.
TEST_P(RepairAtStartMismatch, LeavesFileAndRecordAlone) {
  writeBytes(path, original);
  folder.records["a.rec"] = recordFor(path, original, Operation::AddSubtract, 3);
  convertedUpTo(2);
  GetParam().change(path, original);
  Bytes before = std::filesystem::exists(path) ? readBytes(path) : Bytes();
  EXPECT_EQ(repair(), expected::recordMismatch("/state/byteturn/a.rec"));
  if (std::filesystem::exists(path)) {
    EXPECT_EQ(readBytes(path), before);
  }
  EXPECT_EQ(folder.records.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RepairAtStartMismatch,
    testing::Values(
        Mismatch{"Replaced",
                 [](const std::string& path, const Bytes&) {
                   // Made while the old one still exists, so never under its number.
                   writeBytes(path + ".new", readBytes(path));
                   std::filesystem::rename(path + ".new", path);
                 }},
        Mismatch{"Removed", [](const std::string& path, const Bytes&) { std::filesystem::remove(path); }},
        Mismatch{"Grown", [](const std::string& path, const Bytes&) {
                   std::filesystem::resize_file(path, std::filesystem::file_size(path) + 1);
                 }},
        Mismatch{"Cut", [](const std::string& path, const Bytes&) {
                   std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1);
                 }},
        Mismatch{"EditedInAConvertedSector",
                 [](const std::string& path, const Bytes&) { editInPlace(path, 100, {0x00, 0x01}); }},
        Mismatch{"EditedInTheLastSector",
                 [](const std::string& path, const Bytes& original) {
                   editInPlace(path, static_cast<off_t>(original.size() - 1), {0x5A});
                 }}),
    [](const testing::TestParamInfo<Mismatch>& info) { return std::string(info.param.name); });

// Judged whole before a byte is written: a change found in a later piece
// leaves the converted earlier ones as they are.
TEST_F(RepairAtStart, NothingWrittenBeforeEverySectorIsJudged) {
  const Bytes large = patternBytes((std::size_t{8} << 20) + 2 * kSectorSize, 6);
  writeBytes(path, large);
  folder.records["a.rec"] = recordFor(path, large, Operation::Complement, 0);
  Bytes partly = large;
  transformBytes(partly.data(), 4 * kSectorSize, Operation::Complement, 0);
  partly[partly.size() - 10] ^= 0x42;  // someone else's edit, in the second piece
  writeBytes(path, partly);
  EXPECT_EQ(repair().find("修復見送り"), 0u);
  EXPECT_EQ(readBytes(path), partly);
  EXPECT_EQ(folder.records.size(), 1u);
}

// A damaged record, one another conversion holds, and one for an unreadable
// file: each is left, the first and last said with their paths.
TEST_F(RepairAtStart, RecordsItCannotUseAreLeft) {
  writeBytes(path, original);
  std::vector<std::uint8_t> record = recordFor(path, original, Operation::AddSubtract, 3);
  folder.records["b-held.rec"] = record;
  folder.heldElsewhere.insert("b-held.rec");
  record[20] ^= 1;
  folder.records["a-damaged.rec"] = record;
  convertedUpTo(1);
  EXPECT_EQ(repair(), expected::recordDamaged("/state/byteturn/a-damaged.rec"));
  EXPECT_EQ(folder.records.size(), 2u);
  EXPECT_NE(readBytes(path), original) << "held by a conversion under way";
}

// A conversion of a file with a record left of an earlier one: a record it
// can act on is acted on first, and the file converted whole; one it cannot
// (damaged, held by another run) keeps the file from conversion (03) and is
// left; a record of another file is no matter.
TEST_F(RepairAtStart, ConversionOfAFileWithARecordLeft) {
  FileState state;
  writeBytes(path, original);
  ASSERT_TRUE(platformFileAccess().stateAtPath(path, state));
  const std::string own = recordStem(state.device, state.file) + "-1.rec";
  const std::string other = recordStem(state.device, state.file + 1) + "-1.rec";
  const std::string recordPath = "/state/byteturn/" + own;
  struct Case {
    const char* name;
    std::function<void()> leave;
    bool converts;
    std::string err;
  };
  const Case cases[] = {
      {"a record it can act on",
       [&] { folder.records[own] = recordFor(path, original, Operation::AddSubtract, 3); },
       true, expected::repaired(path)},
      {"another file's record",
       [&] { folder.records[other] = recordFor(path, original, Operation::AddSubtract, 3); },
       true, ""},
      {"a damaged record",
       [&] {
         folder.records[own] = recordFor(path, original, Operation::AddSubtract, 3);
         folder.records[own][20] ^= 1;
       },
       false, expected::recordDamaged(recordPath) + expected::repairPending(recordPath)},
      {"a record another run holds",
       [&] {
         folder.records[own] = recordFor(path, original, Operation::AddSubtract, 3);
         folder.heldElsewhere.insert(own);
       },
       false, expected::repairPending(recordPath)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.records.clear();
    folder.heldElsewhere.clear();
    writeBytes(path, original);
    c.leave();
    const bool ownRecord = folder.records.count(own) != 0;
    if (ownRecord) convertedUpTo(2);
    const Bytes before = readBytes(path);
    ConversionOutcome outcome = runConversion(path, Operation::Complement, 0,
                                              platformFileAccess(), systemHeap(), folder);
    const ConversionResult result = outcome.result;
    EXPECT_EQ(outcome.err, c.err);
    if (c.converts) {
      EXPECT_TRUE(result);
      EXPECT_EQ(readBytes(path), complemented(original));
      EXPECT_EQ(folder.records.count(own), 0u) << "a record left would undo the conversion";
    } else {
      EXPECT_EQ(result.failureCode, MeasuringFailed);
      EXPECT_EQ(outcome.out, expected::fileFailure(3));
      EXPECT_EQ(readBytes(path), before);
      EXPECT_EQ(folder.records.count(own), 1u);
    }
  }
}

// The file is opened again after its record was acted on, and must be the
// same file: one put at the path meanwhile is not converted (03).
TEST_F(RepairAtStart, FileReplacedWhileItsRecordIsActedOnIsLeft) {
  writeBytes(path, original);
  FileState state;
  ASSERT_TRUE(platformFileAccess().stateAtPath(path, state));
  folder.records[recordStem(state.device, state.file) + "-1.rec"] =
      recordFor(path, original, Operation::AddSubtract, 3);
  convertedUpTo(2);
  const Bytes other = patternBytes(300, 9);
  ScriptedFileAccess files;
  files.before = [&](FileCall call, int nth) {
    // The third open for reading: the one after the repair.
    if (call == FileCall::OpenForReading && nth == 3) {
      writeBytes(path + ".new", other);
      std::filesystem::rename(path + ".new", path);
    }
  };
  ConversionOutcome outcome =
      runConversion(path, Operation::Complement, 0, files, systemHeap(), folder);
  EXPECT_EQ(outcome.result.failureCode, MeasuringFailed);
  EXPECT_EQ(outcome.err, expected::repaired(path) + expected::fileReplaced());
  EXPECT_EQ(outcome.out, expected::fileFailure(3));
  EXPECT_EQ(readBytes(path), other);
}

// ---- The power cut ----

struct CutCase {
  const char* name;
  std::size_t size;
  Operation operation;
  std::int32_t value;
  int cutPoints;  ///< drawn at random; 0: every one
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class PowerCutAnywhere : public testing::TestWithParam<CutCase> {};

/// Which waiting sectors a disk keeps: none, all, or a random half.
std::function<bool(std::uint64_t)> keeping(int draw, std::mt19937& random) {
  if (draw == 0) return [](std::uint64_t) { return false; };
  if (draw == 1) return [](std::uint64_t) { return true; };
  return [&random](std::uint64_t) { return random() % 2 == 0; };
}

// At every point of a conversion and of the repair that follows, with any
// part of what was not synced kept, the next start leaves the file as it was.
TEST_P(PowerCutAnywhere, EveryCutEndsWithTheFileAsItWas) {
  const CutCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const Bytes original = patternBytes(c.size, 8);
  std::mt19937 random(20261220);

  // How many events a conversion without a cut makes.
  long long events = 0;
  {
    writeBytes(path, original);
    PowerCutFileAccess files;
    MemoryStateFolder folder;
    folder.beforeChange = [&] { files.event(); };
    ASSERT_TRUE(runConversion(path, c.operation, c.value, files, systemHeap(), folder).result);
    events = files.events;
    ASSERT_TRUE(folder.records.empty());
  }
  ASSERT_GT(events, 3);
  std::vector<long long> cuts;
  for (long long cut = 1; cut <= events; ++cut) cuts.push_back(cut);
  if (c.cutPoints > 0) {
    std::shuffle(cuts.begin(), cuts.end(), random);
    cuts.resize(static_cast<std::size_t>(c.cutPoints));
  }
  int repairsCut = 0;
  for (long long cut : cuts)
    for (int draw = 0; draw < 3; ++draw) {
      SCOPED_TRACE("cut at event " + std::to_string(cut) + " of " + std::to_string(events) +
                   ", draw " + std::to_string(draw));
      writeBytes(path, original);
      MemoryStateFolder folder;
      {
        PowerCutFileAccess files;
        files.cutAt = cut;
        folder.beforeChange = [&] { files.event(); };
        EXPECT_THROW(runConversion(path, c.operation, c.value, files, systemHeap(), folder),
                     PowerCut);
        files.cutPower(keeping(draw, random));
      }
      // The repair is cut in turn somewhere, then runs whole.
      {
        PowerCutFileAccess files;
        files.cutAt = static_cast<long long>(random() % 8) + 1;
        folder.beforeChange = [&] { files.event(); };
        CapturedConsole console;
        try {
          repairInterruptedConversions(files, folder, console.console());
        } catch (const PowerCut&) {
          ++repairsCut;
        }
        files.cutPower(keeping(static_cast<int>(random() % 3), random));
      }
      PowerCutFileAccess files;
      folder.beforeChange = nullptr;
      CapturedConsole console;
      repairInterruptedConversions(files, folder, console.console());
      EXPECT_EQ(console.err().find("修復見送り"), std::string::npos) << console.err();
      ASSERT_EQ(readBytes(path), original);
      EXPECT_TRUE(folder.records.empty());
    }
  EXPECT_GT(repairsCut, 0) << "no repair was cut: the second half tested nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Files, PowerCutAnywhere,
    testing::Values(CutCase{"SixSectorsComplement", 5 * kSectorSize + 99, Operation::Complement, 0, 0},
                    CutCase{"SixSectorsAdd", 5 * kSectorSize + 99, Operation::AddSubtract, -7, 0},
                    CutCase{"TwoPiecesAdd", (std::size_t{8} << 20) + 3 * kSectorSize,
                            Operation::AddSubtract, 100, 4}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
