/*
 * Checks the texts for sizes, dates and kinds of entry, mostly against real files. The fixture
 * fills a temporary directory, then lists it anew for each name asked about and describes the
 * entry it finds, so the listing is tested along with the text. A device, a socket and an
 * unexamined entry are instead filled in by hand and reach describeEntry directly. The expected
 * Japanese words need a locale that can show them, since labelText would otherwise escape them.
 */
#include "file_dialog/entry_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/scoped_locale.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(HumanSize, UsesTheUnitsFileManagersShow) {
  struct Case {
    std::uint64_t bytes;
    const char* shown;
  };
  // 10 * 1024 + 51 lies just under the rounding point: 100.498 tenths give 10.0, and one byte more
  // would give 10.1. The largest value rounds up to 16.0 and stays in EiB, as there is no further
  // unit.
  for (const Case& c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.0 KiB"},
                        Case{1536, "1.5 KiB"}, Case{10 * 1024 + 51, "10.0 KiB"},
                        Case{1024 * 1024 - 1, "1.0 MiB"}, Case{20u << 20, "20.0 MiB"},
                        Case{std::uint64_t{3} << 30, "3.0 GiB"},
                        Case{std::uint64_t{5} << 40, "5.0 TiB"},
                        Case{~std::uint64_t{0}, "16.0 EiB"}})
    EXPECT_EQ(humanSize(c.bytes), c.shown) << c.bytes;
}

TEST(ShortDate, IsTheLocalDateAndTime) {
  const char* zone = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. Later the pointer is only
  // compared with null, to tell an unset TZ from an empty one.
  std::string before = zone != nullptr ? zone : "";
  setenv("TZ", "UTC0", 1);
  // localtime_r is not required to read TZ by itself, so tzset is called after each change.
  tzset();
  // Midnight on the first of January: a zone one hour to the west would show 2026-12-31 23:00.
  EXPECT_EQ(shortDate(1798761600), "2027-01-01 00:00");
  EXPECT_EQ(shortDate(0), "");
  if (zone != nullptr) setenv("TZ", before.c_str(), 1); else unsetenv("TZ");
  tzset();
}

/// The entries of a directory holding one of each kind, as the list shows them.
class EntryKinds : public Utf8LocaleTest<> {
 protected:
  void SetUp() override {
    Utf8LocaleTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the files
    // would still be made.
    if (IsSkipped()) return;
    mkdir(dir.file("sub").c_str(), 0700);
    writeBytes(dir.file("data.bin"), Bytes(1536, 7));
    // The targets are relative, so they resolve inside the directory and the list shows them
    // without the temporary path.
    ASSERT_EQ(symlink("sub", dir.file("to-sub").c_str()), 0);
    ASSERT_EQ(symlink("data.bin", dir.file("to-data").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    writeBytes(dir.file("locked.bin"), {1});
    // The mode changes after the content is written, because a user other than root could not open
    // the file for writing afterwards.
    chmod(dir.file("locked.bin").c_str(), 0444);
  }
  // Lists the directory on every call, so files that a test adds or changes after SetUp are seen.
  EntryText shown(const std::string& name) {
    std::string error;
    auto entries = listDirectory(dir.path(), error);
    EXPECT_TRUE(entries.has_value()) << error;
    for (const DirectoryEntry& entry : *entries)
      if (entry.name == name) return describeEntry(entry);
    ADD_FAILURE() << name << " not listed";
    return {};
  }

  TempDir dir;
};

TEST_F(EntryKinds, EachShowsWhatItIs) {
  struct Case {
    const char* name;
    const wchar_t* shownName;
    const wchar_t* size;
  };
  for (const Case& c : {Case{"..", L"../", L"<DIR>"}, Case{"sub", L"sub/", L"<DIR>"},
                        Case{"data.bin", L"data.bin", L"1.5 KiB"},
                        Case{"to-sub", L"to-sub@ -> sub", L"<DIR>"},
                        Case{"to-data", L"to-data@ -> data.bin", L"1.5 KiB"},
                        Case{"dangling", L"dangling@ -> nowhere", L"リンク切れ"},
                        Case{"pipe", L"pipe|", L"<FIFO>"}}) {
    EntryText text = shown(c.name);
    EXPECT_EQ(text.name, c.shownName) << c.name;
    EXPECT_EQ(text.size, c.size) << c.name;
    EXPECT_EQ(text.flag, L"") << c.name;
  }
  EXPECT_EQ(shown("..").date, L"");
  // The date is that of the test run, so only its length is checked: 10 for the day, a blank and 5
  // for the time.
  EXPECT_EQ(shown("data.bin").date.size(), 16u) << "YYYY-MM-DD HH:MM";
}

/// Sets or clears the immutable flag of `path`, which holds even for root;
/// false where the file system has no such flag.
bool setImmutable(const std::string& path, bool on) {
  // Read-only is enough for these ioctls, and an immutable file could not be opened for writing
  // when the flag has to be cleared.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // Changes one bit of the flags just read, so the others are kept. If reading failed, the zero in
  // flags is never written back, because done is already false.
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST_F(EntryKinds, DecomposedNamesAreMarked) {
  writeBytes(dir.file("\u30CF\u309A.dat"), {1});  // パ decomposed
  writeBytes(dir.file("\u30D1.dat"), {1});         // パ composed
  writeBytes(dir.file("x\u0301.dat"), {1});        // a mark with no joined form
  EXPECT_EQ(shown("\u30CF\u309A.dat").flag, L"分解形");
  // Both files show the same name, so the flag is all that tells them apart in the list.
  EXPECT_EQ(shown("\u30CF\u309A.dat").name, L"\u30D1.dat");
  EXPECT_EQ(shown("\u30D1.dat").flag, L"");
  // No single character exists for this pair, so composing leaves the name unchanged and there is
  // nothing to mark.
  EXPECT_EQ(shown("x\u0301.dat").flag, L"") << "shown as it is";
}

TEST_F(EntryKinds, FilesTheUserCannotWriteAreMarked) {
  // Root may write a file whatever its mode, but not an immutable one.
  bool immutable = geteuid() == 0 && setImmutable(dir.file("locked.bin"), true);
  if (geteuid() == 0 && !immutable)
    GTEST_SKIP() << "as root, and " << dir.path() << " cannot make a file immutable";
  EXPECT_EQ(shown("locked.bin").flag, L"書込不可");
  EXPECT_EQ(shown("data.bin").flag, L"");
  // An immutable file cannot be deleted, even by root, so the flag must go before the directory is
  // removed. The checks above are EXPECT, so this line is reached when they fail too.
  if (immutable) setImmutable(dir.file("locked.bin"), false);
}

TEST(EntryKind, DevicesAndSocketsToo) {
  // This test has no fixture, so it sets the locale itself and skips where that is not available.
  const ScopedLocale utf8(kUtf8Locale);
  if (!utf8.isSet()) GTEST_SKIP() << utf8.missing();
  DirectoryEntry device;
  device.name = "null";
  device.kind = EntryKind::Device;
  EXPECT_EQ(describeEntry(device).size, L"<DEV>");
  DirectoryEntry socket;
  socket.name = "sock";
  socket.kind = EntryKind::Socket;
  // Being write-protected is not only for regular files: the socket keeps its <SOCK> and gets the
  // flag as well.
  socket.writable = false;
  EXPECT_EQ(describeEntry(socket).name, L"sock=");
  EXPECT_EQ(describeEntry(socket).size, L"<SOCK>");
  EXPECT_EQ(describeEntry(socket).flag, L"書込不可");
  DirectoryEntry unknown;
  unknown.name = "hidden";
  unknown.examined = false;
  EXPECT_EQ(describeEntry(unknown).size, L"不明") << "not 0 B";
}

}  // namespace
