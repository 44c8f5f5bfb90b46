// The repair record around the write-back: on the disk before the first byte
// is overwritten, gone once the file is whole again, kept while converted
// bytes remain, and never in the way of the conversion.
#include "conversion/write_record.h"

#include <gtest/gtest.h>

#include "conversion/convert_file.h"
#include "conversion/repair_record.h"
#include "conversion/sector_fingerprint.h"
#include "tests/support/conversion_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/memory_state_folder.h"
#include "tests/support/scratch_file_system.h"
#include "tests/support/scripted_file_access.h"
#include "tests/support/temp_dir.h"

namespace {

class WriteRecordTest : public testing::Test {
 protected:
  ConversionOutcome convert(Operation operation = Operation::AddSubtract,
                            std::int32_t value = -5) {
    return runConversion(path, operation, value, files, systemHeap(), folder);
  }

  TempDir dir;
  std::string path = dir.file("data.bin");
  const Bytes content = patternBytes(3 * kSectorSize + 77);
  ScriptedFileAccess files;
  MemoryStateFolder folder;
};

// Complete, for the very file, before the first byte goes out; then removed.
TEST_F(WriteRecordTest, OnTheDiskBeforeTheFirstByteThenRemoved) {
  writeBytes(path, content);
  FileState state;
  ASSERT_TRUE(platformFileAccess().stateAtPath(path, state));
  int recordsAtFirstWrite = -1;
  std::optional<RepairRecord> record;
  files.before = [&](FileCall call, int nth) {
    if (call != FileCall::Write || nth != 1) return;
    recordsAtFirstWrite = static_cast<int>(folder.records.size());
    if (recordsAtFirstWrite == 1) record = decodeRecord(folder.records.begin()->second);
    EXPECT_EQ(readBytes(path), content) << "written before its record";
  };
  ConversionOutcome outcome = convert();
  ASSERT_TRUE(outcome.result) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(recordsAtFirstWrite, 1);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->device, state.device);
  EXPECT_EQ(record->file, state.file);
  EXPECT_EQ(record->size, content.size());
  EXPECT_EQ(record->operation, Operation::AddSubtract);
  EXPECT_EQ(record->value, -5);
  EXPECT_EQ(record->path, path);
  ASSERT_EQ(record->fingerprints.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    std::size_t size = std::min(kSectorSize, content.size() - i * kSectorSize);
    EXPECT_EQ(record->fingerprints[i], sectorFingerprint(content.data() + i * kSectorSize, size))
        << "sector " << i;
  }
  EXPECT_TRUE(folder.records.empty()) << "left after the conversion";
}

// A file kept in memory only is gone at a power cut, so its record need only
// outlast the run; any other file's must outlast a power cut.
TEST_F(WriteRecordTest, OutlastsAPowerCutWhereTheFileDoes) {
  ScratchFileSystem disk("ext2", std::uint64_t{16} << 20);
  if (!disk) SKIP_FOR_WANT_OF(disk.whyNot());
  if (!keptInMemoryOnly("/dev/shm"))
    GTEST_SKIP() << "/dev/shm is not kept in memory here";
  TempDir memory("/dev/shm");
  using Lasting = StateFolder::Lasting;
  for (const auto& [place, lasting] :
       {std::pair{disk.file("data.bin"), Lasting::PowerCut}, {memory.file("data.bin"), Lasting::Writer}}) {
    path = place;
    writeBytes(path, content);
    folder.lasting.clear();
    ConversionOutcome outcome = convert(Operation::Complement);
    ASSERT_TRUE(outcome.result) << outcome.err;
    ASSERT_EQ(folder.lasting.size(), 1u) << place;
    EXPECT_EQ(folder.lasting.begin()->second, lasting) << place;
    EXPECT_EQ(readBytes(path), complemented(content)) << place;
  }
}

// A path relative to where byteturn was started is kept from the root.
TEST_F(WriteRecordTest, PathKeptFromTheRoot) {
  writeBytes(path, content);
  char* here = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string kept;
  files.before = [&](FileCall call, int nth) {
    if (call == FileCall::Write && nth == 1 && folder.records.size() == 1)
      kept = decodeRecord(folder.records.begin()->second)->path;
  };
  ConversionOutcome outcome =
      runConversion("data.bin", Operation::Complement, 0, files, systemHeap(), folder);
  ASSERT_EQ(chdir(here), 0);
  free(here);
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(kept, path);
}

struct FaultCase {
  const char* name;
  std::vector<Fault> faults;
  bool recordKept;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class WriteRecordAfterFault : public WriteRecordTest,
                              public testing::WithParamInterface<FaultCase> {};

// Removed once the file is as it was again; kept while converted bytes may
// remain, for the next start to put back.
TEST_P(WriteRecordAfterFault, KeptOnlyWhereConvertedBytesRemain) {
  writeBytes(path, content);
  files.mostPerWrite = kSectorSize;
  files.faults = GetParam().faults;
  ConversionOutcome outcome = convert();
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(folder.records.size(), GetParam().recordKept ? 1u : 0u) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteRecordAfterFault,
    testing::Values(FaultCase{"FirstWriteFails", {{FileCall::Write, 1, EIO}}, false},
                    FaultCase{"RestoredAfterSecondWrite", {{FileCall::Write, 2, EIO}}, false},
                    FaultCase{"RestoreFails",
                              {{FileCall::Write, 2, EIO}, {FileCall::Write, 3, EIO}},
                              true},
                    FaultCase{"RestoreUnsynced",
                              {{FileCall::Write, 2, EIO}, {FileCall::Sync, 1, EIO}},
                              true},
                    FaultCase{"ConvertedUnsynced", {{FileCall::Sync, 1, EIO}}, true}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Without a record the conversion goes on as before, and says so once.
TEST_F(WriteRecordTest, NoRecordIsOneLineAndTheConversionGoesOn) {
  writeBytes(path, content);
  folder.createFailure = IoStatus::failure(EACCES);
  ConversionOutcome outcome = convert(Operation::Complement, 0);
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(readBytes(path), complemented(content));
  EXPECT_EQ(outcome.err, expected::recordUnavailable("Permission denied"));
}

// A record left behind would undo the finished conversion at the next start.
TEST_F(WriteRecordTest, RecordThatStaysIsSaidWithItsPath) {
  writeBytes(path, content);
  folder.removeFailure = IoStatus::failure(EROFS);
  ConversionOutcome outcome = convert(Operation::Complement, 0);
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(readBytes(path), complemented(content));
  ASSERT_EQ(folder.records.size(), 1u);
  EXPECT_EQ(outcome.err, expected::recordNotRemoved("Read-only file system",
                                                    "/state/byteturn/" +
                                                        folder.records.begin()->first));
}

// Nothing is overwritten in an empty file, or where the write never begins.
TEST_F(WriteRecordTest, NoneWhereNothingIsOverwritten) {
  writeBytes(path, {});
  int created = 0;
  folder.beforeChange = [&] { ++created; };
  EXPECT_TRUE(convert().result);
  writeBytes(path, content);
  files.faults = {{FileCall::ReopenForUpdate, 0, EACCES}};
  EXPECT_EQ(convert().result.failureCode, WriteBackFailed);
  EXPECT_EQ(created, 0);
}

}  // namespace
