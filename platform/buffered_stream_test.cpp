// Reading in place: the bytes arrive in the caller's region in file order,
// whatever the sizes the system's reads bring, and no later read of the
// stream ever lands in the region.
#include "platform/buffered_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

constexpr std::size_t kRequest = 100;
constexpr std::size_t kSpare = 200;

/// Reads the stream to its end in requests of kRequest bytes, in place,
/// into a region of `size` + kSpare bytes; the region cut to what was read.
Bytes readAllInPlace(BufferedStream& stream, std::size_t size) {
  Bytes region(size + kSpare, 0xA5);
  std::size_t loaded = 0;
  while (loaded < size) {
    std::size_t count = stream.readInPlace(region.data() + loaded, kRequest,
                                           region.data() + region.size());
    EXPECT_FALSE(stream.failed());
    if (count == 0) break;
    loaded += count;
  }
  // Nothing more: a probe past the end brings no byte.
  EXPECT_EQ(stream.readInPlace(region.data() + loaded, 1, region.data() + region.size()), 0u);
  region.resize(loaded);
  return region;
}

std::unique_ptr<BufferedStream> openStream(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  return file == nullptr ? nullptr : std::make_unique<BufferedStream>(file);
}

TEST(BufferedStreamInPlace, FileArrivesWholeInOrder) {
  TempDir dir;
  const std::size_t buffer = BufferedStream::kBufferSize;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kRequest - 1, kRequest, buffer - 1,
                           buffer, buffer + 1, 3 * buffer + 77}) {
    const Bytes content = patternBytes(size, static_cast<unsigned>(size));
    writeBytes(dir.file("data.bin"), content);
    std::unique_ptr<BufferedStream> stream = openStream(dir.file("data.bin"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(readAllInPlace(*stream, size), content) << "size " << size;
    EXPECT_TRUE(stream->close());
  }
}

// A pipe hands over what its writer wrote so far: reads of odd sizes, each
// of which must land where its bytes belong.
TEST(BufferedStreamInPlace, ShortReadsLandWhereTheirBytesBelong) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const Bytes content = patternBytes(BufferedStream::kBufferSize + 5000, 7);
  std::thread writer([&] {
    for (std::size_t done = 0; done < content.size();) {
      std::size_t piece = std::min<std::size_t>(37 + done % 1000, content.size() - done);
      if (write(ends[1], content.data() + done, piece) != static_cast<ssize_t>(piece)) break;
      done += piece;
      if (done % 7 == 0) std::this_thread::yield();
    }
    close(ends[1]);
  });
  BufferedStream stream(fdopen(ends[0], "rb"));
  EXPECT_EQ(readAllInPlace(stream, content.size()), content);
  writer.join();
}

// Reads elsewhere after reading in place go on from the next byte, and the
// region keeps what it was given.
TEST(BufferedStreamInPlace, LaterReadsGoOnAndLeaveTheRegionAlone) {
  TempDir dir;
  const Bytes content = patternBytes(2 * BufferedStream::kBufferSize + 333, 3);
  writeBytes(dir.file("data.bin"), content);
  std::unique_ptr<BufferedStream> stream = openStream(dir.file("data.bin"));
  ASSERT_TRUE(stream);
  const std::size_t inPlace = 1000;
  Bytes region(inPlace + kSpare);
  std::size_t loaded = 0;
  while (loaded < inPlace)
    loaded += stream->readInPlace(region.data() + loaded, kRequest, region.data() + region.size());
  const Bytes given(region.begin(), region.begin() + inPlace);
  EXPECT_EQ(given, Bytes(content.begin(), content.begin() + inPlace));

  Bytes rest(content.size() - inPlace);
  std::size_t got = 0;
  while (got < rest.size()) {
    std::size_t count = stream->read(rest.data() + got, std::min(kRequest, rest.size() - got));
    if (count == 0) break;
    got += count;
  }
  EXPECT_EQ(rest, Bytes(content.begin() + inPlace, content.end()));
  EXPECT_EQ(Bytes(region.begin(), region.begin() + inPlace), given) << "a later read landed there";
}

}  // namespace
