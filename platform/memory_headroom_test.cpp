// The memory that can be had, read from the system's own files: samples of
// each file as Linux writes it, in both versions of the control groups.
#include "platform/memory_headroom.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using namespace memory_figures;

// The 64-bit type matters: 8192 * kMiB is 2^33, which a 32-bit int could not hold.
constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(MemoryFigures, AvailableMemoryIsTheMemAvailableLineInBytes) {
  const char* meminfo =
      "MemTotal:       16303412 kB\n"
      "MemFree:          812000 kB\n"
      "MemAvailable:    9123456 kB\n"
      "Buffers:          123456 kB\n";
  // The file's kB are units of 1024 bytes, so 9123456 kB must come out as 9342418944. The MemFree
  // line above must not be taken instead.
  EXPECT_EQ(availableMemory(meminfo), std::uint64_t{9123456} * 1024);
  // Old kernels have no such line; then it says nothing.
  EXPECT_EQ(availableMemory("MemTotal: 1 kB\nMemFree: 1 kB\n"), std::nullopt);
  // An empty text gives no value, which is different from zero bytes available.
  EXPECT_EQ(availableMemory(""), std::nullopt);
}

TEST(MemoryFigures, GroupPathOfEachVersion) {
  // The memory line is neither first nor last, so it has to be found by its controller field and
  // not by its position. The line for the unified hierarchy has an empty controller field.
  const char* hybrid =
      "12:pids:/user.slice\n"
      "4:memory:/process_api/03c0a9\n"
      "2:cpu,cpuacct:/\n"
      "0::/user.slice/session-2.scope\n";
  EXPECT_EQ(groupPath(hybrid, false), "/process_api/03c0a9");
  EXPECT_EQ(groupPath(hybrid, true), "/user.slice/session-2.scope");
  // The memory controller may share a hierarchy with others.
  EXPECT_EQ(groupPath("5:cpuset,memory:/batch\n", false), "/batch");
  // Neither version stands in for the other: a missing line gives no value, here and in the
  // opposite case below.
  EXPECT_EQ(groupPath("0::/only-unified\n", false), std::nullopt);
  EXPECT_EQ(groupPath("3:memory:/v1-only\n", true), std::nullopt);
}

TEST(MemoryFigures, MountPointOfEachVersion) {
  // The optional fields before the lone dash vary: none, shared:9 or master:12. The file system
  // type therefore has no fixed column and has to be looked for after the dash. The cpu hierarchy
  // comes before the memory one, so taking the first "cgroup" line would give the wrong mount.
  const char* mountinfo =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "30 25 0:26 / /sys/fs/cgroup/unified rw,nosuid shared:9 - cgroup2 cgroup2 rw\n"
      "31 25 0:27 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "33 25 0:29 /docker/abc /sys/fs/cgroup/memory rw master:12 - cgroup cgroup rw,memory\n";
  // Both successful calls set this same variable, so it is checked right after each of them.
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
  // This is 2^63 - 4096. It stays an ordinary number, not kNoLimit, and is harmless as a limit
  // only because it exceeds any real amount of memory.
  EXPECT_EQ(figure("9223372036854771712\n"), std::uint64_t{9223372036854771712u});
  EXPECT_EQ(figure(""), std::nullopt);
  // A number above 2^64 - 1 must be refused, since a wrapped value could pass for a small limit.
  EXPECT_EQ(figure("99999999999999999999999\n"), std::nullopt);
}

TEST(MemoryFigures, PageCacheOfBothVersions) {
  const char* unified =
      "anon 50000000\nfile 70000000\nactive_anon 1\ninactive_anon 2\n"
      "active_file 30000000\ninactive_file 40000000\nunevictable 0\n";
  // 30000000 + 40000000. Counting the two anon lines by mistake would give 70000003.
  EXPECT_EQ(pageCache(unified), std::uint64_t{70000000});
  // Version 1 gives the group's own and its subtree's; the usage is the subtree's.
  const char* version1 =
      "cache 100\nrss 200\ninactive_file 10\nactive_file 20\n"
      "hierarchical_memory_limit 67108864\ntotal_inactive_file 1000\ntotal_active_file 2000\n";
  // Only the total_ lines count once they are there: 1000 + 2000, not 10 + 20 and not the sum of
  // all four.
  EXPECT_EQ(pageCache(version1), std::uint64_t{3000});
  EXPECT_EQ(pageCache(""), 0u);
}

TEST(MemoryFigures, GroupHeadroomCountsPageCacheAsFree) {
  EXPECT_EQ(groupHeadroom(64 * kMiB, 10 * kMiB, 0), 54 * kMiB);
  // Of the 60 MiB used, 40 are page cache, so 20 really count and 64 - 20 = 44 remain.
  EXPECT_EQ(groupHeadroom(64 * kMiB, 60 * kMiB, 40 * kMiB), 44 * kMiB);
  // Plain unsigned subtraction would wrap round to an enormous headroom here.
  EXPECT_EQ(groupHeadroom(64 * kMiB, 70 * kMiB, 0), 0u);
  // Cache above usage must count as no usage at all. Carrying the difference on would give 74 MiB,
  // more than the limit itself.
  EXPECT_EQ(groupHeadroom(64 * kMiB, 10 * kMiB, 20 * kMiB), 64 * kMiB);
}

// The group tree as files below a folder that stands for the top of the
// file system: what /proc says of this process, and each group's figures.
struct GroupFiles {
  const char* path;   ///< below the top of the file system
  const char* limit;  ///< memory.max or memory.limit_in_bytes
  const char* usage;  ///< memory.current or memory.usage_in_bytes
  // Left empty, the group has no page cache and its usage counts in full.
  const char* stat = "";
};

struct TreeCase {
  const char* what;
  const char* cgroup;     ///< /proc/self/cgroup
  const char* mountinfo;  ///< /proc/self/mountinfo
  std::vector<GroupFiles> groups;
  // The expected result, already capped by the 8192 MiB that kAvailable gives every case.
  std::uint64_t headroomMiB;
};

constexpr const char* kUnifiedMount =
    "22 1 0:21 / /proc rw - proc proc rw\n"
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n";
// The cpu hierarchy stands first, so these cases also fail if the memory controller is not looked
// for.
constexpr const char* kVersion1Mount =
    "31 25 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
    "33 25 0:29 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
constexpr const char* kBothMounts =
    "30 25 0:26 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
    "33 25 0:29 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
// A container's: each mount shows the container's own group as its top.
constexpr const char* kContainerUnifiedMount =
    "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
constexpr const char* kContainerVersion1Mount =
    "33 25 0:29 /docker/abc /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
// What version 1 writes for a group with no limit of its own.
constexpr const char* kV1None = "9223372036854771712";
// A case that expects 8192 therefore says that no group's limit lowered the result.
constexpr const char* kAvailable = "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n";  // 8 GiB

// Lays out one case below `top`: the three /proc files first, then the limit, usage and statistics
// of each group.
void writeTree(const std::string& top, const TreeCase& c) {
  auto makeFolders = [](const std::string& path) {
    // Makes each parent before its child: for /t/proc/self that is /, /t, /t/proc and, after the
    // loop, the whole path. Results are ignored because folders shared by several groups already
    // exist, and the cases list a child group before its parent.
    for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
      ::mkdir(path.substr(0, at).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
  };
  makeFolders(top + "/proc/self");
  auto text = [](const std::string& path, const std::string& content) {
    writeBytes(path, Bytes(content.begin(), content.end()));
  };
  text(top + "/proc/meminfo", kAvailable);
  text(top + "/proc/self/cgroup", c.cgroup);
  text(top + "/proc/self/mountinfo", c.mountinfo);
  for (const GroupFiles& group : c.groups) {
    const std::string folder = top + group.path;
    makeFolders(folder);
    // Groups below the version 1 memory controller's mount have its files.
    const bool unified = !std::string(group.path).starts_with("/sys/fs/cgroup/memory");
    // The two versions name the limit and usage files differently, while memory.stat has the same
    // name in both.
    text(folder + (unified ? "/memory.max" : "/memory.limit_in_bytes"),
         std::string(group.limit) + "\n");
    text(folder + (unified ? "/memory.current" : "/memory.usage_in_bytes"),
         std::string(group.usage) + "\n");
    text(folder + "/memory.stat", group.stat);
  }
}

// The least that any group on the way from the process's own to the top of
// its hierarchy allows counts, wherever that group sits, in either version,
// and wherever the mount starts.
TEST(MemoryGroupTree, TheLeastOnThePathToTheTopCounts) {
  // Figures are bytes, results MiB. With the limit on the parent only, 300 - 250 = 50. With the
  // parent's cache free, 300 - (290 - 150) = 160. In the version 1 subtree case, 200 - (190 - 100)
  // = 110. The group /docker/abcdef merely begins with the same letters as the mount's top,
  // /docker/abc: cutting that prefix off as text would lead to /sys/fs/cgroupdef and its 1 MiB
  // limit, so that folder is there as a trap and 8192 is expected.
  const std::vector<TreeCase> cases = {
      {"version 2, the own group's limit", "0::/a/b\n", kUnifiedMount,
       {{"/sys/fs/cgroup/a/b", "104857600", "10485760"}, {"/sys/fs/cgroup/a", "max", "10485760"}},
       90},
      {"version 2, a limit on the parent only", "0::/a/b\n", kUnifiedMount,
       {{"/sys/fs/cgroup/a/b", "max", "10485760"}, {"/sys/fs/cgroup/a", "314572800", "262144000"}},
       50},
      {"version 2, a limit two levels up", "0::/a/b/c\n", kUnifiedMount,
       {{"/sys/fs/cgroup/a/b/c", "524288000", "10485760"},
        {"/sys/fs/cgroup/a/b", "max", "10485760"},
        {"/sys/fs/cgroup/a", "209715200", "20971520"}},
       180},
      {"version 2, the own group's smaller than the parent's", "0::/a/b\n", kUnifiedMount,
       {{"/sys/fs/cgroup/a/b", "104857600", "0"}, {"/sys/fs/cgroup/a", "1048576000", "0"}},
       100},
      {"version 2, the parent's page cache is free", "0::/a/b\n", kUnifiedMount,
       {{"/sys/fs/cgroup/a/b", "max", "0"},
        {"/sys/fs/cgroup/a", "314572800", "304087040",
         "anon 1\nactive_file 104857600\ninactive_file 52428800\n"}},
       160},
      {"version 2, a parent over its limit", "0::/a/b\n", kUnifiedMount,
       {{"/sys/fs/cgroup/a/b", "max", "0"}, {"/sys/fs/cgroup/a", "104857600", "209715200"}},
       0},
      {"version 2, a container's own group as the mount's top", "0::/docker/abc\n",
       kContainerUnifiedMount, {{"/sys/fs/cgroup", "67108864", "4194304"}}, 60},
      {"version 2, a group below the container's", "0::/docker/abc/inner\n",
       kContainerUnifiedMount,
       {{"/sys/fs/cgroup/inner", "max", "4194304"}, {"/sys/fs/cgroup", "67108864", "4194304"}},
       60},
      {"version 2, a container in a namespace of its own", "0::/\n", kUnifiedMount,
       {{"/sys/fs/cgroup", "67108864", "4194304"}}, 60},
      {"version 2, a group the container's mount does not show", "0::/docker/abcdef\n",
       kContainerUnifiedMount,
       {{"/sys/fs/cgroup", "67108864", "4194304"}, {"/sys/fs/cgroupdef", "1048576", "0"}},
       8192},
      {"version 1, the own group's limit", "4:memory:/a/b\n0::/\n", kVersion1Mount,
       {{"/sys/fs/cgroup/memory/a/b", "104857600", "10485760"},
        {"/sys/fs/cgroup/memory/a", kV1None, "10485760"}},
       90},
      {"version 1, a limit on the parent only", "4:memory:/a/b\n", kVersion1Mount,
       {{"/sys/fs/cgroup/memory/a/b", kV1None, "10485760"},
        {"/sys/fs/cgroup/memory/a", "209715200", "52428800"}},
       150},
      {"version 1, the parent's subtree page cache is free", "4:memory:/a/b\n", kVersion1Mount,
       {{"/sys/fs/cgroup/memory/a/b", kV1None, "0"},
        {"/sys/fs/cgroup/memory/a", "209715200", "199229440",
         "inactive_file 1\ntotal_inactive_file 73400320\ntotal_active_file 31457280\n"}},
       110},
      {"version 1, a container's own group as the mount's top", "4:memory:/docker/abc\n",
       kContainerVersion1Mount, {{"/sys/fs/cgroup/memory", "67108864", "4194304"}}, 60},
      {"version 1, a group below the container's", "4:memory:/docker/abc/inner\n",
       kContainerVersion1Mount,
       {{"/sys/fs/cgroup/memory/inner", kV1None, "0"},
        {"/sys/fs/cgroup/memory", "67108864", "4194304"}},
       60},
      {"both versions: the version 1 limit where the unified groups have none",
       "4:memory:/a\n0::/a\n", kBothMounts,
       {{"/sys/fs/cgroup/memory/a", "104857600", "0"}}, 100},
      {"no group limits: the memory available", "0::/a/b\n", kUnifiedMount,
       {{"/sys/fs/cgroup/a/b", "max", "0"}, {"/sys/fs/cgroup/a", "max", "0"}}, 8192},
      {"a parent's limit above the memory available", "0::/p/a\n", kUnifiedMount,
       {{"/sys/fs/cgroup/p/a", "max", "0"}, {"/sys/fs/cgroup/p", "17179869184", "0"}}, 8192},
  };
  for (const TreeCase& c : cases) {
    // A fresh folder for each case, so no group files left from the one before can lower its
    // result.
    TempDir top;
    writeTree(top.path(), c);
    std::optional<std::uint64_t> headroom = memoryHeadroomUnder(top.path());
    // The value is read below, so a missing one has to end the test here. A wrong value only fails
    // its own case and the others still run.
    ASSERT_TRUE(headroom.has_value()) << c.what;
    EXPECT_EQ(*headroom, c.headroomMiB * kMiB)
        << c.what << ": " << *headroom / kMiB << " MiB found";
  }
}

// Runs against the real system, so the result depends on the machine and on the limits of the
// groups the test runs in. It can only ask for a low bound, and fails where 16 MiB or less remain.
TEST(MemoryHeadroom, ThisMachineHasSome) {
  std::optional<std::uint64_t> headroom = memoryHeadroom();
  ASSERT_TRUE(headroom.has_value()) << "Linux has /proc/meminfo";
  EXPECT_GT(*headroom, 16 * kMiB);
}

}  // namespace
