// Reading in place: the bytes arrive in the caller's region in file order,
// whatever the sizes the system's reads bring, and no later read of the
// stream ever lands in the region.
#include "platform/buffered_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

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

/// A stream over `content` whose every other read, and its close, are cut
/// short by a signal before anything happens, as a slow device's may be.
struct SignalledStream {
  Bytes content;
  std::size_t at = 0;
  int reads = 0;
  bool* closed;

  static ssize_t read(void* cookie, char* into, std::size_t size) {
    auto* s = static_cast<SignalledStream*>(cookie);
    if (s->reads++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    std::size_t count = std::min(size, s->content.size() - s->at);
    std::memcpy(into, s->content.data() + s->at, count);
    s->at += count;
    return static_cast<ssize_t>(count);
  }
  static int close(void* cookie) {
    auto* s = static_cast<SignalledStream*>(cookie);
    *s->closed = true;
    delete s;
    errno = EINTR;
    return -1;
  }
  static std::unique_ptr<BufferedStream> open(const Bytes& content, bool& closed) {
    auto* s = new SignalledStream{content, 0, 0, &closed};
    return std::make_unique<BufferedStream>(fopencookie(s, "rb", {read, nullptr, nullptr, close}));
  }
};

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

// A read cut short by a signal has done nothing: each way of reading reads
// on to the end, and neither the stream nor its status tells of it. A close
// cut short closed all the same.
TEST(BufferedStreamSignals, ReadsAndCloseCutShortGoOn) {
  const Bytes content = patternBytes(2 * BufferedStream::kBufferSize + 333, 5);
  using Way = Bytes (*)(BufferedStream&, std::size_t);
  const std::pair<const char*, Way> ways[] = {
      {"in place", readAllInPlace},
      {"in requests",
       [](BufferedStream& stream, std::size_t) {
         Bytes got;
         std::uint8_t piece[kRequest];
         while (std::size_t count = stream.read(piece, kRequest))
           got.insert(got.end(), piece, piece + count);
         return got;
       }},
      {"skipping", [](BufferedStream& stream, std::size_t) {
         std::size_t counted = 0;
         while (std::size_t count = stream.skip(kRequest)) counted += count;
         return Bytes(counted);
       }}};
  for (const auto& [name, way] : ways) {
    bool closed = false;
    std::unique_ptr<BufferedStream> stream = SignalledStream::open(content, closed);
    const Bytes got = way(*stream, content.size());
    EXPECT_EQ(got.size(), content.size()) << name;
    if (got.size() == content.size() && std::strcmp(name, "skipping") != 0) {
      EXPECT_EQ(got, content) << name;
    }
    EXPECT_FALSE(stream->failed()) << name;
    EXPECT_TRUE(stream->readStatus().ok()) << name;
    EXPECT_TRUE(stream->close().ok()) << name;
    EXPECT_TRUE(closed) << name;
  }
}
}  // namespace
