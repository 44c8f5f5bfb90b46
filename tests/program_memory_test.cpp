// byteturn in a control group whose memory is limited: a file whose image
// the group cannot hold is the memory report, never a kill by the system's
// out-of-memory killer while the block is filled; one it can hold converts.
#include <gtest/gtest.h>

#include "tests/support/expected_texts.h"
#include "tests/support/memory_group.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_file_system.h"  // SKIP_FOR_WANT_OF
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

class ProgramMemory : public testing::Test {
 protected:
  RunResult runIn(const MemoryLimitedGroup& group, const std::string& name) {
    RunOptions options;
    options.workingDirectory = dir.path();
    options.joinGroup = group.joinFile();
    return runProgram(BYTETURN_PLAIN_BINARY, "0\n" + name + "\n", options);
  }

  // On the disk, not in memory: a file in /dev/shm would be charged to the
  // group as it is written.
  TempDir dir{BYTETURN_TEST_SCRATCH_DIR};
};

TEST_F(ProgramMemory, FileBeyondTheGroupsLimitIsTheMemoryReport) {
  MemoryLimitedGroup group(64 * kMiB);
  if (!group) SKIP_FOR_WANT_OF(group.whyNot());
  // Each block size the program takes another way: from the heap, and
  // mapped and filled by one thread or several.
  for (std::uint64_t size : {80 * kMiB, 200 * kMiB}) {
    std::string path = dir.file("large.bin");
    makeSparseFile(path, size);
    RunResult result = runIn(group, "large.bin");
    std::string what = group.version() + ", " + std::to_string(size / kMiB) + " MiB";
    EXPECT_EQ(result.signal, 0) << what << ": killed";
    EXPECT_EQ(result.exitStatus, 6) << what << ": " << result.err;
    EXPECT_EQ(result.err, expected::memoryUnavailable()) << what;
    EXPECT_TRUE(allBytesAre(path, 0x00, size)) << what << ": the file was written";
  }
}

TEST_F(ProgramMemory, FileTheGroupCanHoldConverts) {
  MemoryLimitedGroup group(64 * kMiB);
  if (!group) SKIP_FOR_WANT_OF(group.whyNot());
  for (std::uint64_t size : {std::uint64_t{300}, 4 * kMiB, 24 * kMiB}) {
    std::string path = dir.file("fits.bin");
    makeSparseFile(path, size);
    RunResult result = runIn(group, "fits.bin");
    std::string what = group.version() + ", " + std::to_string(size) + " bytes";
    EXPECT_EQ(result.exitStatus, 0) << what << ": " << result.err;
    EXPECT_TRUE(allBytesAre(path, 0xFF, size)) << what;
  }
}

}  // namespace
