// The platform's own file operations on real files, and on streams that are
// no files at all, where each operation has to say that it failed.
#include "platform/file_access.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

class PlatformFileAccess : public testing::Test {
 protected:
  /// Opens the file for reading, then reopens that file for the update.
  std::unique_ptr<BufferedStream> openForUpdate() {
    OpenedFile loaded = files.openForReading(path);
    EXPECT_TRUE(loaded) << strerror(loaded.status.error());
    if (!loaded) return nullptr;
    OpenedFile opened = files.reopenForUpdate(*loaded.file, path);
    EXPECT_TRUE(opened) << strerror(opened.status.error());
    return std::move(opened.file);
  }

  FileAccess& files = platformFileAccess();
  TempDir dir;
  std::string path = dir.file("data.bin");
};

/// A write stream over one end of a pipe: a descriptor that can be neither
/// cut, reserved nor synced.
class PipeStream {
 public:
  PipeStream() {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe");
    readEnd_ = ends[0];
    stream_ = std::make_unique<BufferedStream>(ends[1]);
  }
  ~PipeStream() {
    stream_.reset();
    close(readEnd_);
  }
  BufferedStream& stream() { return *stream_; }

 private:
  int readEnd_;
  std::unique_ptr<BufferedStream> stream_;
};

TEST_F(PlatformFileAccess, OpenForUpdateLeavesTheContentAsItWas) {
  for (std::size_t size : {std::size_t{1}, std::size_t{1000}, BufferedStream::kBufferSize + 3}) {
    Bytes content = patternBytes(size, static_cast<unsigned>(size));
    writeBytes(path, content);
    std::unique_ptr<BufferedStream> file = openForUpdate();
    ASSERT_TRUE(file);
    EXPECT_EQ(readBytes(path), content) << "while open, size " << size;
    EXPECT_TRUE(file->close());
    EXPECT_EQ(readBytes(path), content) << "after close, size " << size;
  }
}

// The update goes to the file that was loaded, whatever now sits at its path:
// a FIFO put there is never opened, a file deleted meanwhile has no links.
TEST_F(PlatformFileAccess, ReopenForUpdateOpensTheLoadedFileNotThePath) {
  writeBytes(path, patternBytes(100));
  OpenedFile loaded = files.openForReading(path);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(rename(path.c_str(), dir.file("moved").c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  OpenedFile update = files.reopenForUpdate(*loaded.file, path);
  ASSERT_TRUE(update) << strerror(update.status.error());
  const Bytes head = {1, 2, 3};
  std::size_t took = 0;
  ASSERT_TRUE(files.writeFullyAt(*update.file, head.data(), head.size(), 0, took));
  ASSERT_TRUE(files.close(*update.file));
  Bytes expected = patternBytes(100);
  std::copy(head.begin(), head.end(), expected.begin());
  EXPECT_EQ(readBytes(dir.file("moved")), expected);

  FileState state;
  ASSERT_TRUE(files.stateOf(*loaded.file, state));
  EXPECT_EQ(state.links, 1u);
  ASSERT_EQ(unlink(dir.file("moved").c_str()), 0);
  ASSERT_TRUE(files.stateOf(*loaded.file, state));
  EXPECT_EQ(state.links, 0u);
}

// The reopen is checked as an open of the path would be: mode bits refuse
// others, the immutable attribute refuses root too.
TEST_F(PlatformFileAccess, ReopenForUpdateOfAFileThatCannotBeWrittenIsRefused) {
  writeBytes(path, patternBytes(10));
  OpenedFile loaded = files.openForReading(path);
  ASSERT_TRUE(loaded);
  const int fd = loaded.file->handle();
  int flags = 0;
  const bool immutable = geteuid() == 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    ASSERT_EQ(chmod(path.c_str(), 0400), 0);
  }
  OpenedFile update = files.reopenForUpdate(*loaded.file, path);
  if (immutable) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  EXPECT_FALSE(update);
  EXPECT_EQ(update.status.error(), immutable ? EPERM : EACCES);
  EXPECT_EQ(readBytes(path), patternBytes(10));
}

TEST_F(PlatformFileAccess, StateAtPathFollowsLinksAndOpensNothing) {
  writeBytes(path, patternBytes(10));
  ASSERT_EQ(symlink("data.bin", dir.file("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  FileState direct, linked, fifo;
  ASSERT_TRUE(files.stateAtPath(path, direct));
  ASSERT_TRUE(files.stateAtPath(dir.file("link"), linked));
  EXPECT_TRUE(linked.sameFileAs(direct));
  EXPECT_EQ(linked.size, 10u);
  ASSERT_TRUE(files.stateAtPath(dir.file("fifo"), fifo)) << "a FIFO is looked at, not opened";
  EXPECT_FALSE(fifo.sameFileAs(direct));
  FileState none;
  EXPECT_EQ(files.stateAtPath(dir.file("absent"), none).error(), ENOENT);
}

TEST_F(PlatformFileAccess, ReadFullyAtReadsTheRangeOrUpToTheEnd) {
  const Bytes content = patternBytes(BufferedStream::kBufferSize * 2 + 5);
  writeBytes(path, content);
  OpenedFile loaded = files.openForReading(path);
  ASSERT_TRUE(loaded);
  struct Case {
    std::uint64_t offset;
    std::size_t size, expected;
  };
  const std::size_t n = content.size();
  for (const Case& c : {Case{0, n, n}, Case{7, 100, 100}, Case{n - 3, 10, 3}, Case{n, 10, 0},
                        Case{n + 50, 10, 0}}) {
    Bytes into(c.size, 0xEE);
    std::size_t read = 99;
    ASSERT_TRUE(files.readFullyAt(*loaded.file, into.data(), c.size, c.offset, read));
    ASSERT_EQ(read, c.expected) << "at " << c.offset;
    for (std::size_t i = 0; i < read; ++i) ASSERT_EQ(into[i], content[c.offset + i]);
  }
}

TEST_F(PlatformFileAccess, OverwritingThroughTheUpdateStreamKeepsWhatFollows) {
  writeBytes(path, patternBytes(1000));
  std::unique_ptr<BufferedStream> file = openForUpdate();
  ASSERT_TRUE(file);
  const Bytes head = {0xAA, 0xBB, 0xCC};
  std::size_t took = 0;
  ASSERT_TRUE(files.writeFullyAt(*file, head.data(), head.size(), 0, took));
  ASSERT_EQ(took, head.size());
  ASSERT_TRUE(file->close());
  Bytes expected = patternBytes(1000);
  std::copy(head.begin(), head.end(), expected.begin());
  EXPECT_EQ(readBytes(path), expected);
}

TEST_F(PlatformFileAccess, CutLeavesExactlyTheFirstBytes) {
  const Bytes content = patternBytes(1000);
  for (std::uint64_t length : {0u, 1u, 299u, 999u, 1000u}) {
    writeBytes(path, content);
    std::unique_ptr<BufferedStream> file = openForUpdate();
    ASSERT_TRUE(file);
    IoStatus cut = files.cutToLength(*file, length);
    ASSERT_TRUE(cut) << strerror(cut.error());
    ASSERT_TRUE(file->close());
    EXPECT_EQ(readBytes(path), Bytes(content.begin(), content.begin() + length))
        << "length " << length;
  }
}

/// Where a file of `length` bytes holds data; the rest of it is hole.
struct Layout {
  const char* name;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> data;  ///< offset and size
  bool roomPastTheEnd;  ///< blocks reserved past the end, as many as the holes lack
};

// Every hole before the length gets its blocks, wherever it lies, also where
// the file's count of stored bytes already reaches its size.
TEST_F(PlatformFileAccess, ReserveSpaceFillsEveryHoleBeforeTheLength) {
  // A file system without reservations keeps the file sparse, and says so.
  int probe = ::open(dir.file("probe").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(probe, 0);
  bool supported = ::fallocate(probe, 0, 0, 4096) == 0 &&
                   ::fallocate(probe, FALLOC_FL_KEEP_SIZE, 4096, 4096) == 0;
  ::close(probe);
  if (!supported) GTEST_SKIP() << "this file system reserves no space";

  const std::uint64_t length = 1 << 20, part = 64 * 1024;
  const Layout layouts[] = {
      {"all hole", {}, false},
      {"hole at the end", {{0, part}}, false},
      {"hole at the start", {{length - part, part}}, false},
      {"hole in the middle", {{0, part}, {length - part, part}}, false},
      {"hole in the middle, room past the end", {{0, part}, {length - part, part}}, true},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    Bytes content(length, 0);
    writeBytes(path, {});
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (auto [offset, size] : layout.data) {
      Bytes bytes = patternBytes(size, static_cast<unsigned>(offset));
      std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<long>(offset));
      ASSERT_EQ(pwrite(fd, bytes.data(), size, static_cast<off_t>(offset)),
                static_cast<ssize_t>(size));
    }
    if (layout.roomPastTheEnd) {
      ASSERT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(length),
                            static_cast<off_t>(length)), 0);
    }
    ::close(fd);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int reading = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reading, 0);
    off_t firstHole = lseek(reading, 0, SEEK_HOLE);
    ::close(reading);
    if (firstHole >= static_cast<off_t>(length)) GTEST_SKIP() << "this file system shows no holes";
    if (layout.roomPastTheEnd) {
      ASSERT_GE(static_cast<std::uint64_t>(before.st_blocks) * 512, length);
    }

    std::unique_ptr<BufferedStream> file = openForUpdate();
    ASSERT_TRUE(file);
    IoStatus reserved = files.reserveSpace(*file, length);
    ASSERT_TRUE(reserved) << strerror(reserved.error());
    struct stat status;
    ASSERT_EQ(fstat(file->handle(), &status), 0);
    // The search for holes cannot confirm it: reserved room reads as hole
    // until it is written. The blocks past the end count on top.
    const std::uint64_t pastTheEnd = layout.roomPastTheEnd ? length : 0;
    EXPECT_GE(static_cast<std::uint64_t>(status.st_blocks) * 512, length + pastTheEnd)
        << "a hole is left";
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), length);
    ASSERT_TRUE(file->close());
    EXPECT_TRUE(readBytes(path) == content) << "the content changed";
  }
}

// The limit the kernel enforces is the soft one; the hard one only bounds it.
TEST_F(PlatformFileAccess, FileSizeLimitIsTheSoftLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const rlim_t soft = (rlim_t{5} << 20) + 3;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= soft)
    GTEST_SKIP() << "the hard limit is below " << soft;
  rlimit lowered{soft, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  std::uint64_t limit = files.fileSizeLimit();
  rlimit unlimited{saved.rlim_max, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  std::uint64_t highest = files.fileSizeLimit();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(limit, soft);
  EXPECT_EQ(highest, saved.rlim_max == RLIM_INFINITY ? UINT64_MAX
                                                     : static_cast<std::uint64_t>(saved.rlim_max));
}

// Each operation on a stream it cannot act on fails and says why; none of
// them may pass for done.
TEST_F(PlatformFileAccess, OperationsOnAPipeFail) {
  struct Case {
    const char* what;
    IoStatus (*operation)(FileAccess&, BufferedStream&);
  };
  const Case cases[] = {
      {"sync", [](FileAccess& f, BufferedStream& s) { return f.syncToDisk(s); }},
      {"cut", [](FileAccess& f, BufferedStream& s) { return f.cutToLength(s, 0); }},
      {"reserve", [](FileAccess& f, BufferedStream& s) { return f.reserveSpace(s, 4096); }},
  };
  for (const Case& c : cases) {
    PipeStream pipe;
    IoStatus status = c.operation(files, pipe.stream());
    EXPECT_FALSE(status) << c.what;
    EXPECT_NE(status.error(), 0) << c.what;
  }
}

}  // namespace
