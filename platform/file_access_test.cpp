// The platform's own file operations on real files, and on streams that are
// no files at all, where each operation has to say that it failed.
#include "platform/file_access.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/temp_dir.h"

namespace {

class PlatformFileAccess : public testing::Test {
 protected:
  std::unique_ptr<BufferedStream> openForUpdate() {
    OpenedFile opened = files.openForUpdate(path);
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
    stream_ = std::make_unique<BufferedStream>(fdopen(ends[1], "wb"));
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

TEST_F(PlatformFileAccess, OpenForUpdateCreatesNothing) {
  OpenedFile opened = files.openForUpdate(path);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.status.error(), ENOENT);
  struct stat status;
  EXPECT_NE(stat(path.c_str(), &status), 0) << "a file was created";
}

TEST_F(PlatformFileAccess, OverwritingThroughTheUpdateStreamKeepsWhatFollows) {
  writeBytes(path, patternBytes(1000));
  std::unique_ptr<BufferedStream> file = openForUpdate();
  ASSERT_TRUE(file);
  const Bytes head = {0xAA, 0xBB, 0xCC};
  std::size_t took = 0;
  ASSERT_TRUE(files.writeAt(*file, head.data(), head.size(), 0, took));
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

TEST_F(PlatformFileAccess, ReserveSpaceGivesASparseFileItsBlocks) {
  // A file system without reservations keeps the file sparse, and says so.
  int probe = ::open(dir.file("probe").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(probe, 0);
  bool supported = ::fallocate(probe, 0, 0, 4096) == 0;
  ::close(probe);
  if (!supported) GTEST_SKIP() << "this file system reserves no space";

  const std::uint64_t length = 1 << 20;
  ASSERT_EQ(truncate((writeBytes(path, {}), path.c_str()), static_cast<off_t>(length)), 0);
  std::unique_ptr<BufferedStream> file = openForUpdate();
  ASSERT_TRUE(file);
  IoStatus reserved = files.reserveSpace(*file, length);
  ASSERT_TRUE(reserved) << strerror(reserved.error());
  struct stat status;
  ASSERT_EQ(fstat(fileno(file->stream()), &status), 0);
  EXPECT_GE(static_cast<std::uint64_t>(status.st_blocks) * 512, length);
  EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), length);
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
