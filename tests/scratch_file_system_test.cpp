// The scratch file systems the fault tests mount: of the type asked for,
// with the properties the tests count on, and gone again afterwards.
#include "tests/support/scratch_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

// Takes the first two fields of each line and lets getline drop the rest, so the next round starts
// on a new line. The file writes a space in a path as \040, so `mountPoint` must hold none.
bool listedInMounts(const std::string& mountPoint) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, rest;
  while (mounts >> device >> point && std::getline(mounts, rest))
    if (point == mountPoint) return true;
  return false;
}

TEST(ScratchFileSystem, Ext2WithSmallInodesKeepsWholeSecondsAndIsGoneAfterwards) {
  // Kept outside the block, because the disk's own path is gone once its destructor has run.
  std::string mountPoint;
  {
    ScratchFileSystem disk("ext2", std::uint64_t{16} << 20, {"-I", "128"});
    if (!disk) SKIP_FOR_WANT_OF(disk.whyNot());
    mountPoint = disk.path();
    struct statfs kind;
    ASSERT_EQ(statfs(disk.path().c_str(), &kind), 0);
    EXPECT_EQ(kind.f_type, 0xEF53) << "not an ext2 file system";
    EXPECT_TRUE(listedInMounts(disk.path()));

    writeBytes(disk.file("a.bin"), patternBytes(4096));
    EXPECT_EQ(readBytes(disk.file("a.bin")), patternBytes(4096));
    struct stat status;
    ASSERT_EQ(stat(disk.file("a.bin").c_str(), &status), 0);
    // 128-byte inodes have no room for the nanoseconds.
    EXPECT_EQ(status.st_mtim.tv_nsec, 0);
    // Metadata and the 4096-byte file must leave more than half of the 16 MiB free.
    EXPECT_GT(disk.freeBytes(), std::uint64_t{8} << 20);
  }
  // The block's end has destroyed the disk, so both the mount and, below, its folder must be gone.
  EXPECT_FALSE(listedInMounts(mountPoint));
  struct stat gone;
  EXPECT_NE(stat(mountPoint.c_str(), &gone), 0) << "mount point left behind";
}

struct TypeCase {
  const char* type;
  long magic;
};

void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.type; }

class ScratchCopyOnWrite : public testing::TestWithParam<TypeCase> {};

// A machine that cannot make or mount the type skips the test with the reason, rather than failing
// it.
TEST_P(ScratchCopyOnWrite, MountsOfThatType) {
  ScratchFileSystem disk(GetParam().type, std::uint64_t{320} << 20);
  if (!disk) SKIP_FOR_WANT_OF(disk.whyNot());
  struct statfs kind;
  ASSERT_EQ(statfs(disk.path().c_str(), &kind), 0);
  EXPECT_EQ(kind.f_type, GetParam().magic);
}

INSTANTIATE_TEST_SUITE_P(Types, ScratchCopyOnWrite,
                         testing::Values(TypeCase{"btrfs", 0x9123683E}, TypeCase{"xfs", 0x58465342}),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                           // The type names are plain letters, which GoogleTest takes as a test
                           // name unchanged.
                           return std::string(info.param.type);
                         });

TEST(ScratchFileSystem, SaysWhyWhenTheTypeCannotBeMade) {
  ScratchFileSystem disk("no-such-type", std::uint64_t{1} << 20);
  // No skip here: failing to mount is the expected result, and the reason must name the type asked
  // for.
  EXPECT_FALSE(disk);
  EXPECT_NE(disk.whyNot().find("no-such-type"), std::string::npos) << disk.whyNot();
}

}  // namespace
