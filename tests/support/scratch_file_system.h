#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A file system of its own for one test: an image file of `size` bytes
/// made with `mkfs.<type>` (and `formatOptions`), mounted through a loop
/// device on construction, unmounted and removed with its image at the end.
/// Needs root, the type's tools and a loop device; where the machine lacks
/// any of them nothing is mounted and `whyNot` says what was missing.
///
///   ScratchFileSystem disk("ext2", 16 << 20, {"-I", "128"});
///   if (!disk) SKIP_FOR_WANT_OF(disk.whyNot());
///   writeBytes(disk.file("a.bin"), ...);
class ScratchFileSystem {
 public:
  ScratchFileSystem(const std::string& type, std::uint64_t size,
                    const std::vector<std::string>& formatOptions = {},
                    const std::string& mountOptions = "");
  ~ScratchFileSystem();
  ScratchFileSystem(const ScratchFileSystem&) = delete;
  ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

  explicit operator bool() const { return mounted_; }
  /// Why nothing is mounted; empty once it is.
  const std::string& whyNot() const { return whyNot_; }
  /// The mount point.
  const std::string& path() const { return mountPoint_; }
  /// `name` inside the mounted file system.
  std::string file(const std::string& name) const { return mountPoint_ + "/" + name; }
  /// Bytes an unprivileged writer could still put on it.
  std::uint64_t freeBytes() const;

 private:
  std::string directory_;
  std::string image_;
  std::string mountPoint_;
  std::string whyNot_;
  bool mounted_ = false;
};

/// Runs `command` (no shell) and returns its exit status, -1 when it could
/// not be started or ended by a signal; `output` gets its standard output and
/// error together.
int runCommand(const std::vector<std::string>& command, std::string& output);

/// True when BYTETURN_REQUIRE_SYSTEM_TESTS=1: a test that needs a mount or
/// a memory-limited group then fails instead of skipping where it cannot
/// have one.
bool systemTestsRequired();

/// Ends the test: skipped with the reason, or failed where system tests are
/// required.
#define SKIP_FOR_WANT_OF(reason)                                 \
  do {                                                           \
    if (systemTestsRequired()) FAIL() << "required: " << (reason); \
    GTEST_SKIP() << (reason);                                    \
  } while (false)
