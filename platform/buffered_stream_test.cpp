// The stream the passes read through: the bytes and the end-of-file and
// error indicators of each request as a standard stream gives them; reading
// in place, where the bytes arrive in the caller's region in file order,
// whatever the sizes the system's reads bring, each read straight where its
// bytes belong, and no later read of the stream ever lands in the region.
#include "platform/buffered_stream.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "tests/support/fault_stream.h"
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
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? nullptr : std::make_unique<BufferedStream>(fd);
}

/// A stream over `content` whose every other read, and its close, are cut
/// short by a signal before anything happens, as a slow device's may be.
/// Its handle is a real one, closed by its close.
std::unique_ptr<FaultStream> signalledStream(const Bytes& content) {
  StreamScript script;
  script.everyOtherInterrupted = true;
  script.closeInterrupted = true;
  return std::make_unique<FaultStream>(content, script);
}

/// Reads that bring at most `most` bytes each (as a pipe's may) and fail
/// with EIO once `failAfter` bytes have come.
StreamScript pipeLike(std::size_t most, std::size_t failAfter) {
  StreamScript script;
  script.mostPerCall = most;
  script.failAfter = failAfter;
  return script;
}

struct StreamRecords {
  std::vector<StreamRequest> requests;
  std::vector<FileRead> reads;
};

/// A stream over `content` that records each request made of it and each
/// read of the bytes under it.
class RecordedStream : public StreamRecords, public FaultStream {
 public:
  explicit RecordedStream(const Bytes& content, StreamScript script = {})
      : FaultStream(content, recordedIn(*this, std::move(script))) {}

 private:
  static StreamScript recordedIn(StreamRecords& records, StreamScript script) {
    script.requests = &records.requests;
    script.reads = &records.reads;
    return script;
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
  BufferedStream stream(ends[0]);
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
    std::unique_ptr<FaultStream> stream = signalledStream(content);
    const Bytes got = way(*stream, content.size());
    EXPECT_EQ(got.size(), content.size()) << name;
    if (got.size() == content.size() && std::strcmp(name, "skipping") != 0) {
      EXPECT_EQ(got, content) << name;
    }
    EXPECT_FALSE(stream->failed()) << name;
    EXPECT_TRUE(stream->readStatus().ok()) << name;
    EXPECT_TRUE(stream->close().ok()) << name;
    EXPECT_TRUE(stream->handleClosed()) << name;
  }
}

// Each request gets the bytes, the count and the end-of-file and error
// indicators the C library's stream gives the same request after the same
// ones: the end is met by the request that asks past it (one that ends just
// at the end leaves it for the next), a failure by the request whose refill
// fails, and a short read is no end. Whichever way the request is made.
TEST(BufferedStreamIndicators, EachRequestEndsAsTheStandardStreamsDoes) {
  const std::size_t buffer = BufferedStream::kBufferSize;
  struct Case {
    std::size_t size;
    std::size_t most;       ///< bytes one read brings at most
    std::size_t failAfter;  ///< reads fail once this many bytes have come
  };
  const Case cases[] = {{0, SIZE_MAX, SIZE_MAX},          {1, SIZE_MAX, SIZE_MAX},
                        {kRequest, SIZE_MAX, SIZE_MAX},   {kRequest + 1, SIZE_MAX, SIZE_MAX},
                        {250, SIZE_MAX, SIZE_MAX},        {buffer, SIZE_MAX, SIZE_MAX},
                        {buffer + 1, SIZE_MAX, SIZE_MAX}, {2 * buffer + 377, SIZE_MAX, SIZE_MAX},
                        {3000, 37, SIZE_MAX},             {buffer + 900, 1000, SIZE_MAX},
                        {3000, SIZE_MAX, 0},              {3000, SIZE_MAX, 250},
                        {buffer + 500, SIZE_MAX, buffer}, {3000, 37, 1234}};
  enum Way { Requests, InPlace, Skipping };
  for (const Case& c : cases)
    for (Way way : {Requests, InPlace, Skipping}) {
      SCOPED_TRACE(testing::Message() << "size " << c.size << ", reads of at most " << c.most
                                      << ", failing after " << c.failAfter << ", way " << way);
      const Bytes content = patternBytes(c.size, static_cast<unsigned>(c.size));
      RecordedStream ours(content, pipeLike(c.most, c.failAfter));
      // The C library's own stream under the same reads, through a buffer
      // of the same size.
      LibraryFaultStream library(content, pipeLike(c.most, c.failAfter),
                                 BufferedStream::kBufferSize);
      Bytes region(c.size + kRequest + kSpare, 0);
      std::size_t done = 0;
      for (int request = 0; request < 100000; ++request) {
        std::uint8_t expected[kRequest];
        const std::size_t want = request % 7 == 6 ? 1 : kRequest;
        const std::size_t libraryCount = std::fread(expected, 1, want, library.get());
        std::size_t count = 0;
        if (way == Requests) {
          std::uint8_t got[kRequest];
          count = ours.read(got, want);
          ASSERT_EQ(Bytes(got, got + count), Bytes(expected, expected + libraryCount));
        } else if (way == InPlace) {
          count = ours.readInPlace(region.data() + done, want, region.data() + region.size());
          ASSERT_EQ(Bytes(region.data() + done, region.data() + done + count),
                    Bytes(expected, expected + libraryCount));
        } else {
          count = ours.skip(want);
        }
        ASSERT_EQ(count, libraryCount) << "request " << request;
        ASSERT_EQ(ours.atEnd(), std::feof(library.get()) != 0) << "request " << request;
        ASSERT_EQ(ours.failed(), std::ferror(library.get()) != 0) << "request " << request;
        done += count;
        if (ours.atEnd() || ours.failed()) break;
      }
      EXPECT_EQ(done, std::min(c.size, c.failAfter));
      EXPECT_EQ(ours.readStatus().error(), c.failAfter < c.size ? EIO : 0);
      EXPECT_FALSE(ours.requests.empty()) << "each request is seen";
    }
}

// Loading in place reads the file straight into the region, where its bytes
// belong: each read lands right after the one before, asks as much as the
// buffer would take (or the region has left), and nothing is read twice.
// Before it the buffer's held bytes come first; after it a read elsewhere
// fills the buffer again, not the region.
TEST(BufferedStreamInPlace, EachReadLandsWhereItsBytesBelong) {
  const std::size_t buffer = BufferedStream::kBufferSize;
  for (std::size_t size : {std::size_t{0}, kRequest, buffer - 1, buffer, 3 * buffer + 77}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const Bytes content = patternBytes(size, static_cast<unsigned>(size));
    RecordedStream stream(content);
    Bytes region(size + kSpare, 0);
    std::size_t loaded = 0;
    while (loaded < size) {
      std::size_t count = stream.readInPlace(region.data() + loaded, kRequest,
                                             region.data() + region.size());
      if (count == 0) break;
      loaded += count;
    }
    EXPECT_EQ(stream.readInPlace(region.data() + loaded, 1, region.data() + region.size()), 0u);
    EXPECT_TRUE(stream.atEnd());
    region.resize(loaded);
    EXPECT_EQ(region, content);
    std::size_t at = 0;
    for (const FileRead& read : stream.reads) {
      EXPECT_EQ(read.at, region.data() + at) << "read at " << at;
      EXPECT_EQ(read.size, std::min(buffer, size + kSpare - at)) << "read at " << at;
      at += read.got;
    }
    EXPECT_EQ(at, size);
    EXPECT_EQ(stream.reads.size(), (size + buffer - 1) / buffer + 1) << "the last one meets the end";
  }

  // Held bytes first, then in place; then a read elsewhere through the buffer.
  const Bytes content = patternBytes(3 * buffer, 9);
  RecordedStream stream(content);
  std::uint8_t first[kRequest];
  ASSERT_EQ(stream.read(first, kRequest), kRequest);
  Bytes region(2 * buffer + kSpare, 0);
  std::size_t loaded = 0;
  while (loaded < buffer)
    loaded += stream.readInPlace(region.data() + loaded, kRequest, region.data() + region.size());
  ASSERT_EQ(stream.reads.size(), 2u);
  EXPECT_EQ(stream.reads[1].at, region.data() + buffer - kRequest)
      << "the first read's bytes are taken before the next goes into the region";
  EXPECT_EQ(Bytes(region.begin(), region.begin() + loaded),
            Bytes(content.begin() + kRequest, content.begin() + kRequest + loaded));
  const Bytes given = region;
  std::uint8_t later[kRequest];
  std::size_t got = 0;
  while (std::size_t count = stream.read(later, kRequest)) got += count;
  EXPECT_EQ(got, content.size() - kRequest - loaded);
  EXPECT_EQ(region, given) << "a later read landed there";
  ASSERT_GT(stream.reads.size(), 3u);
  for (std::size_t i = 3; i < stream.reads.size(); ++i) {
    EXPECT_EQ(stream.reads[i].at, stream.reads[2].at) << "read " << i << " is not the buffer's";
  }
}

}  // namespace
