// The memory that can be had, read from the system's own files: samples of
// each file as Linux writes it, in both versions of the control groups.
#include "platform/memory_headroom.h"

#include <gtest/gtest.h>

namespace {

using namespace memory_figures;

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(MemoryFigures, AvailableMemoryIsTheMemAvailableLineInBytes) {
  const char* meminfo =
      "MemTotal:       16303412 kB\n"
      "MemFree:          812000 kB\n"
      "MemAvailable:    9123456 kB\n"
      "Buffers:          123456 kB\n";
  EXPECT_EQ(availableMemory(meminfo), std::uint64_t{9123456} * 1024);
  // Old kernels have no such line; then it says nothing.
  EXPECT_EQ(availableMemory("MemTotal: 1 kB\nMemFree: 1 kB\n"), std::nullopt);
  EXPECT_EQ(availableMemory(""), std::nullopt);
}

TEST(MemoryFigures, GroupPathOfEachVersion) {
  const char* hybrid =
      "12:pids:/user.slice\n"
      "4:memory:/process_api/03c0a9\n"
      "2:cpu,cpuacct:/\n"
      "0::/user.slice/session-2.scope\n";
  EXPECT_EQ(groupPath(hybrid, false), "/process_api/03c0a9");
  EXPECT_EQ(groupPath(hybrid, true), "/user.slice/session-2.scope");
  // The memory controller may share a hierarchy with others.
  EXPECT_EQ(groupPath("5:cpuset,memory:/batch\n", false), "/batch");
  EXPECT_EQ(groupPath("0::/only-unified\n", false), std::nullopt);
  EXPECT_EQ(groupPath("3:memory:/v1-only\n", true), std::nullopt);
}

TEST(MemoryFigures, MountPointOfEachVersion) {
  const char* mountinfo =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "30 25 0:26 / /sys/fs/cgroup/unified rw,nosuid shared:9 - cgroup2 cgroup2 rw\n"
      "31 25 0:27 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "33 25 0:29 /docker/abc /sys/fs/cgroup/memory rw master:12 - cgroup cgroup rw,memory\n";
  std::string_view root;
  EXPECT_EQ(mountPoint(mountinfo, true, root), "/sys/fs/cgroup/unified");
  EXPECT_EQ(root, "/");
  EXPECT_EQ(mountPoint(mountinfo, false, root), "/sys/fs/cgroup/memory");
  EXPECT_EQ(root, "/docker/abc");
  EXPECT_EQ(mountPoint("22 1 0:21 / /proc rw - proc proc rw\n", true, root), std::nullopt);
  // A version 1 hierarchy without the memory controller is not it.
  EXPECT_EQ(mountPoint("31 25 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n", false, root),
            std::nullopt);
}

TEST(MemoryFigures, LimitAndUsageFigures) {
  EXPECT_EQ(figure("max\n"), kNoLimit);
  EXPECT_EQ(figure("67108864\n"), 64 * kMiB);
  EXPECT_EQ(figure("9223372036854771712\n"), std::uint64_t{9223372036854771712u});
  EXPECT_EQ(figure(""), std::nullopt);
  EXPECT_EQ(figure("99999999999999999999999\n"), std::nullopt);
}

TEST(MemoryFigures, PageCacheOfBothVersions) {
  const char* unified =
      "anon 50000000\nfile 70000000\nactive_anon 1\ninactive_anon 2\n"
      "active_file 30000000\ninactive_file 40000000\nunevictable 0\n";
  EXPECT_EQ(pageCache(unified), std::uint64_t{70000000});
  // Version 1 gives the group's own and its subtree's; the usage is the subtree's.
  const char* version1 =
      "cache 100\nrss 200\ninactive_file 10\nactive_file 20\n"
      "hierarchical_memory_limit 67108864\ntotal_inactive_file 1000\ntotal_active_file 2000\n";
  EXPECT_EQ(pageCache(version1), std::uint64_t{3000});
  EXPECT_EQ(pageCache(""), 0u);
}

TEST(MemoryFigures, GroupHeadroomCountsPageCacheAsFree) {
  EXPECT_EQ(groupHeadroom(64 * kMiB, 10 * kMiB, 0), 54 * kMiB);
  EXPECT_EQ(groupHeadroom(64 * kMiB, 60 * kMiB, 40 * kMiB), 44 * kMiB);
  EXPECT_EQ(groupHeadroom(64 * kMiB, 70 * kMiB, 0), 0u);
  EXPECT_EQ(groupHeadroom(64 * kMiB, 10 * kMiB, 20 * kMiB), 64 * kMiB);
}

TEST(MemoryHeadroom, ThisMachineHasSome) {
  std::optional<std::uint64_t> headroom = memoryHeadroom();
  ASSERT_TRUE(headroom.has_value()) << "Linux has /proc/meminfo";
  EXPECT_GT(*headroom, 16 * kMiB);
}

}  // namespace
