/*
 * Builds a file system inside an image file and mounts it, running the external mkfs and mount
 * tools through runCommand. The constructor goes step by step and returns at the first failure,
 * leaving the reason in whyNot_ and mounted_ false. The destructor undoes whatever was reached,
 * going by mounted_ and directory_.
 */
#include "tests/support/scratch_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

std::string parentForImages() {
  // Memory-backed where there is one: the image costs no disk writes.
  struct statvfs status;
  if (::statvfs("/dev/shm", &status) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

int runCommand(const std::vector<std::string>& command, std::string& output) {
  output.clear();
  int pipeFds[2];
  // Close-on-exec drops the child's original pipe ends at exec; the copies dup2 makes on 1 and 2
  // lack the flag and stay open.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::dup2(pipeFds[1], 2);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char chunk[4096];
  ssize_t got;
  // Reads to end of file before waiting: a child that prints more than the pipe holds would
  // otherwise block in its write and never exit.
  while ((got = ::read(pipeFds[0], chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // 127 is also what the child exits with when execvp fails, so callers can take it for a missing
  // program.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool systemTestsRequired() {
  const char* required = std::getenv("BYTETURN_REQUIRE_SYSTEM_TESTS");
  return required != nullptr && std::string(required) == "1";
}

ScratchFileSystem::ScratchFileSystem(const std::string& type, std::uint64_t size,
                                     const std::vector<std::string>& formatOptions,
                                     const std::string& mountOptions) {
  if (::geteuid() != 0) {
    whyNot_ = "mounting a " + type + " image needs root";
    return;
  }
  std::string pattern = parentForImages() + "/byteturn-fs-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    whyNot_ = "no directory for the " + type + " image";
    return;
  }
  // Set only once the folder exists, because the destructor takes a non-empty directory_ as
  // something to remove.
  directory_ = pattern;
  image_ = directory_ + "/image";
  mountPoint_ = directory_ + "/mnt";
  std::error_code failed;
  std::filesystem::create_directory(mountPoint_, failed);
  int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // ftruncate gives the image its full length without writing the data.
  bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (fd >= 0) ::close(fd);
  if (failed || !sized) {
    whyNot_ = "cannot make a " + std::to_string(size) + "-byte image in " + directory_;
    return;
  }

  std::string output;
  std::vector<std::string> format{"mkfs." + type};
  // Every tool asks before it overwrites what looks like a file system; the
  // image is new, so the question is never needed.
  if (type == "btrfs" || type == "xfs") format.push_back("-f");
  // Matches only at the start of the name, so ext2, ext3 and ext4 get the capital -F.
  if (type.rfind("ext", 0) == 0) format.push_back("-F");
  format.push_back("-q");
  format.insert(format.end(), formatOptions.begin(), formatOptions.end());
  format.push_back(image_);
  int status = runCommand(format, output);
  if (status != 0) {
    whyNot_ = status == 127 ? "mkfs." + type + " is not installed"
                            : "mkfs." + type + " failed: " + output;
    return;
  }
  std::vector<std::string> mount{"mount", "-t", type, "-o", "loop"};
  // Extends the last word, the value of -o: "noatime" turns "loop" into "loop,noatime".
  if (!mountOptions.empty()) mount.back() += "," + mountOptions;
  mount.push_back(image_);
  mount.push_back(mountPoint_);
  status = runCommand(mount, output);
  if (status != 0) {
    whyNot_ = "cannot mount a " + type + " image through a loop device: " + output;
    return;
  }
  mounted_ = true;
}

ScratchFileSystem::~ScratchFileSystem() {
  if (mounted_) {
    std::string output;
    // The loop device goes with the mount (mount sets it to clear itself);
    // a file system some program still holds open is detached lazily.
    if (runCommand({"umount", mountPoint_}, output) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  // Runs after the unmount, since a busy mount point cannot be removed. Each remove takes a single
  // file or empty folder, so nothing inside a file system that is still mounted gets deleted.
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(image_, ignored);
    std::filesystem::remove(mountPoint_, ignored);
    std::filesystem::remove(directory_, ignored);
  }
}

std::uint64_t ScratchFileSystem::freeBytes() const {
  struct statvfs status;
  // Unmounted, the path would be an ordinary folder and report the space of the file system around
  // it.
  if (!mounted_ || ::statvfs(mountPoint_.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}
