// byteturn on file systems that write overwritten blocks anew, mounted from
// scratch images: btrfs, and XFS with a reflinked copy. Where the disk has
// not the room for the new copy, the run is report 05 with the cause before
// a byte is written; where it has, or the blocks are the file's own, the
// file converts, and a reflinked copy keeps its bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tests/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/scratch_file_system.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::size_t kFileSize = 48 * kMiB;

/// The free room at `place` once what was written there is on its disk.
std::uint64_t freeBytes(const std::string& place) {
  int fd = open(place.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
  struct statvfs status;
  if (statvfs(place.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

/// Takes the free room of the file system at `place` down to about `leave`
/// bytes with a file of its own.
void fillUpTo(const std::string& place, std::uint64_t leave) {
  int fd = open((place + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  std::uint64_t taken = 0;
  // The file system's own books take some room too: ask for less each time
  // it refuses.
  for (int round = 0; round < 32; ++round) {
    std::uint64_t free = freeBytes(place);
    if (free <= leave + kMiB) break;
    std::uint64_t more = free - leave;
    while (more >= kMiB &&
           fallocate(fd, 0, static_cast<off_t>(taken), static_cast<off_t>(more)) != 0)
      more = more / 8 * 7;
    if (more < kMiB) break;
    taken += more;
  }
  close(fd);
  ASSERT_LT(freeBytes(place), leave + 4 * kMiB) << "could not fill the disk";
}

RunResult complement(const ScratchFileSystem& disk, const std::string& name) {
  RunOptions options;
  options.workingDirectory = disk.path();
  return runProgram(BYTETURN_PLAIN_BINARY, "0\n" + name + "\n", options);
}

/// Makes `copy` a reflinked copy of `original`: same bytes, same blocks.
bool reflink(const std::string& original, const std::string& copy) {
  int from = open(original.c_str(), O_RDONLY);
  int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  bool done = from >= 0 && to >= 0 && ioctl(to, FICLONE, from) == 0;
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  return done;
}

TEST(ProgramCopyOnWrite, BtrfsWithoutRoomForTheNewCopyIsReport05AndNothingWritten) {
  ScratchFileSystem disk("btrfs", 320 * kMiB);
  if (!disk) SKIP_FOR_WANT_OF(disk.whyNot());
  const Bytes original = patternBytes(kFileSize, 8);
  writeBytes(disk.file("data.bin"), original);
  fillUpTo(disk.path(), kFileSize / 2);

  RunResult result = complement(disk, "data.bin");
  EXPECT_EQ(result.exitStatus, 5) << result.err;
  EXPECT_EQ(result.err, expected::writeError("No space left on device"));
  EXPECT_EQ(readBytes(disk.file("data.bin")), original) << "written to";

  // With room for the copy it converts.
  ASSERT_EQ(unlink(disk.file("filler").c_str()), 0);
  ASSERT_GE(freeBytes(disk.path()), kFileSize);
  result = complement(disk, "data.bin");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readBytes(disk.file("data.bin")), complemented(original));
}

TEST(ProgramCopyOnWrite, XfsReflinkedFileNeedsRoomForItsOwnBlocks) {
  ScratchFileSystem disk("xfs", 320 * kMiB, {"-m", "reflink=1"});
  if (!disk) SKIP_FOR_WANT_OF(disk.whyNot());
  const Bytes original = patternBytes(kFileSize, 9);
  writeBytes(disk.file("own.bin"), original);
  writeBytes(disk.file("data.bin"), original);
  ASSERT_TRUE(reflink(disk.file("data.bin"), disk.file("copy.bin"))) << "no reflink on this XFS";
  fillUpTo(disk.path(), kFileSize / 2);

  // A file whose blocks are its own is overwritten in place: no room needed.
  RunResult result = complement(disk, "own.bin");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readBytes(disk.file("own.bin")), complemented(original));

  result = complement(disk, "data.bin");
  EXPECT_EQ(result.exitStatus, 5) << result.err;
  EXPECT_EQ(result.err, expected::writeError("No space left on device"));
  EXPECT_EQ(readBytes(disk.file("data.bin")), original) << "written to";
  EXPECT_EQ(readBytes(disk.file("copy.bin")), original) << "the reflinked copy changed";

  ASSERT_EQ(unlink(disk.file("filler").c_str()), 0);
  result = complement(disk, "data.bin");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readBytes(disk.file("data.bin")), complemented(original));
  EXPECT_EQ(readBytes(disk.file("copy.bin")), original) << "the reflinked copy changed";
}

}  // namespace
