#include "conversion/convert_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/captured_console.h"
#include "tests/support/expected_texts.h"
#include "tests/support/temp_dir.h"

namespace {

/// A reading stream over a real file whose reads can be made to fail, or be
/// cut short by signals.
struct FaultyStream {
  std::FILE* inner;
  long long readsLeft;  ///< bytes it still delivers before failing; -1: no limit
  int interruptions;    ///< reads cut short before any byte, one after another

  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto* s = static_cast<FaultyStream*>(cookie);
    if (s->interruptions > 0) {
      --s->interruptions;
      errno = EINTR;
      return -1;
    }
    if (s->readsLeft == 0) {
      errno = EIO;
      return -1;
    }
    if (s->readsLeft > 0 && static_cast<long long>(size) > s->readsLeft) size = s->readsLeft;
    std::size_t got = std::fread(buffer, 1, size, s->inner);
    if (s->readsLeft > 0) s->readsLeft -= static_cast<long long>(got);
    return static_cast<ssize_t>(got);
  }
  static int close(void* cookie) {
    auto* s = static_cast<FaultyStream*>(cookie);
    int result = std::fclose(s->inner);
    delete s;
    return result;
  }

  static OpenedFile open(const std::string& path, long long readsLeft, int interruptions = 0) {
    std::FILE* inner = std::fopen(path.c_str(), "rb");
    if (inner == nullptr) return OpenedFile::refused(IoStatus::lastFailure());
    auto* s = new FaultyStream{inner, readsLeft, interruptions};
    FILE* outer = fopencookie(s, "rb", {read, nullptr, nullptr, close});
    return {std::make_unique<BufferedStream>(outer), {}};
  }
};

/// The platform's file operations with faults to order. Each refusal leaves
/// errno at something else, so a report can only be right if it carries the
/// reason from the failing call.
class FaultyFileAccess : public FileAccess {
 public:
  int failReadOpen = 0;            ///< this read open (1-based) fails
  int readErrorOn = 0;             ///< this read open's stream fails ...
  long long readErrorAfter = 0;    ///< ... after delivering this many bytes
  int interruptReadsOn = 0;        ///< this read open's stream is cut short by signals
  std::function<void()> beforeSecondOpen;
  std::function<void()> afterFirstLook;  ///< run once the size was first asked for
  long long reportedSizeOffset = 0;      ///< every look reports the size off by this
  int looks = 0;
  bool failUpdateOpen = false, failWrites = false, failReserve = false, failCut = false,
       failSync = false;
  int readOpens = 0, updateOpens = 0, syncs = 0;

  OpenedFile openForReading(const std::string& path) override {
    ++readOpens;
    lastPath_ = path;
    if (readOpens == 2 && beforeSecondOpen) beforeSecondOpen();
    if (readOpens == failReadOpen) return OpenedFile::refused(refuse(ENOENT));
    if (readOpens == readErrorOn) return FaultyStream::open(path, readErrorAfter);
    if (readOpens == interruptReadsOn) return FaultyStream::open(path, -1, 3);
    return real().openForReading(path);
  }
  OpenedFile openForUpdate(const std::string& path) override {
    ++updateOpens;
    if (failUpdateOpen) return OpenedFile::refused(refuse(EACCES));
    return real().openForUpdate(path);
  }
  IoStatus stateOf(BufferedStream& file, FileState& state) override {
    IoStatus looked = lookAt(file, state);
    state.size += static_cast<std::uint64_t>(reportedSizeOffset);
    if (++looks == 1 && afterFirstLook) afterFirstLook();
    return looked;
  }
  std::uint64_t fileSizeLimit() override { return real().fileSizeLimit(); }
  IoStatus reserveSpace(BufferedStream& file, std::uint64_t length) override {
    if (failReserve) return refuse(ENOSPC);
    return real().reserveSpace(file, length);
  }
  IoStatus writeAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                   std::uint64_t offset, std::size_t& written) override {
    written = 0;
    if (failWrites) return refuse(ENOSPC);
    return real().writeAt(file, data, size, offset, written);
  }
  IoStatus cutToLength(BufferedStream& file, std::uint64_t length) override {
    if (failCut) return refuse(EIO);
    return real().cutToLength(file, length);
  }
  IoStatus syncToDisk(BufferedStream& file) override {
    ++syncs;
    if (failSync) return refuse(EIO);
    return real().syncToDisk(file);
  }

 private:
  IoStatus lookAt(BufferedStream& file, FileState& state) {
    if (fileno(file.stream()) >= 0) return real().stateOf(file, state);
    // A faulty stream has no descriptor; the file under it is the one at the path.
    OpenedFile under = real().openForReading(lastPath_);
    return under ? real().stateOf(*under.file, state) : under.status;
  }

  std::string lastPath_;
  static FileAccess& real() { return platformFileAccess(); }
  static IoStatus refuse(int reason) {
    errno = EPERM;
    return IoStatus::failure(reason);
  }
};

/// A heap that records the sizes it is asked for, from whichever thread, and
/// the most blocks it held at once. Refuses everything when told to.
class WatchedHeap : public HeapInterface {
 public:
  explicit WatchedHeap(bool refuse = false) : refuse_(refuse) {}
  void* request(std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    (std::this_thread::get_id() == main_ ? requests : otherThreadRequests).push_back(size);
    if (refuse_) return nullptr;
    if (++held > mostHeld) mostHeld = held;
    return std::malloc(size);
  }
  void giveBack(void* block, std::size_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    --held;
    std::free(block);
  }
  std::vector<std::size_t> requests;            ///< made on the thread that converts
  std::vector<std::size_t> otherThreadRequests;  ///< made beside it
  int held = 0, mostHeld = 0;

 private:
  std::mutex mutex_;
  std::thread::id main_ = std::this_thread::get_id();
  bool refuse_;
};

/// Expected content after converting `bytes`, computed independently.
Bytes modelConversion(const Bytes& bytes, Operation operation, std::int32_t value) {
  Bytes out;
  for (std::uint8_t byte : bytes) {
    long long v = operation == Operation::Complement ? 255 - byte : byte + (long long)value;
    out.push_back(static_cast<std::uint8_t>(((v % 256) + 256) % 256));
  }
  return out;
}

struct Outcome {
  ConversionResult result;
  std::string out;
  std::string err;
};

class ConvertFileTest : public testing::Test {
 protected:
  Outcome convert(const std::string& path, Operation operation, std::int32_t value) {
    CapturedConsole console;
    ConversionResult result = convertFile(path, operation, value, files, console.console());
    return {result, console.out(), console.err()};
  }

  TempDir dir;
  std::string path = dir.file("data.bin");
  FaultyFileAccess files;
};

// Large enough that the block is taken while the file is measured.
constexpr std::size_t kEarlySize = (std::size_t{9} << 20) + 7;

struct SizeCase {
  long long change;  ///< bytes the read size differs from the first reported size
  bool real;         ///< the file really changes after the first look (else: it is
                     ///< reported wrong each time)
};

// The block is taken early at the size the file system reports, which is
// only a guess. When the measuring pass finds another size, that block is
// given back before the right one is taken. A file reported wrong converts
// exactly; one that really changed after the first look is not written.
TEST_F(ConvertFileTest, FileWhoseReportedSizeIsNotItsReadSize) {
  std::vector<SizeCase> cases;
  for (long long change : {0LL, 1LL, -1LL, 99LL, 100LL, 5000LL, -5000LL,
                           -static_cast<long long>(kEarlySize) + 1}) {
    cases.push_back({change, false});
    if (change != 0) cases.push_back({change, true});
  }
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "change " << c.change << (c.real ? ", real" : ""));
    const auto size = static_cast<std::size_t>(static_cast<long long>(kEarlySize) + c.change);
    const Bytes read = patternBytes(size, 5);
    FaultyFileAccess seam;
    if (c.real) {
      writeBytes(path, patternBytes(kEarlySize, 4));
      seam.afterFirstLook = [&] { writeBytes(path, read); };
    } else {
      writeBytes(path, read);
      seam.reportedSizeOffset = -c.change;
    }
    WatchedHeap heap;
    CapturedConsole console;
    ConversionResult result =
        convertFile(path, Operation::AddSubtract, 7, seam, console.console(), heap);
    if (c.real) {
      EXPECT_EQ(result.failureCode, SecondOpenFailed);
      EXPECT_EQ(console.out(), expected::phasesThrough("file reopen...OK") +
                                   expected::fileFailure(SecondOpenFailed));
      EXPECT_EQ(readBytes(path), read);
    } else {
      EXPECT_TRUE(result) << console.err();
      EXPECT_EQ(console.out(), expected::allPhases());
      EXPECT_EQ(readBytes(path), modelConversion(read, Operation::AddSubtract, 7));
    }
    EXPECT_EQ(heap.otherThreadRequests, std::vector<std::size_t>{kEarlySize + 200});
    if (c.change == 0)
      EXPECT_TRUE(heap.requests.empty()) << "the early block was not used";
    else
      EXPECT_EQ(heap.requests, std::vector<std::size_t>{size + 200});
    EXPECT_EQ(heap.mostHeld, 1);
    EXPECT_EQ(heap.held, 0);
  }
}

// When no block can be had, not even the early one, the buffer still makes
// its eleven requests, then the process ends with the memory report.
TEST_F(ConvertFileTest, NoMemoryEvenEarlyStillMakesElevenRequestsThenExits) {
  writeBytes(path, patternBytes(kEarlySize));
  EXPECT_EXIT(
      {
        static WatchedHeap refusing(true);
        std::atexit([] {
          std::fprintf(stderr, "requests: %zu early, %zu by the buffer\n",
                       refusing.otherThreadRequests.size(), refusing.requests.size());
        });
        convertFile(path, Operation::Complement, 0, files, Console{stderr, stderr}, refusing);
        std::fprintf(stderr, "returned\n");
      },
      testing::ExitedWithCode(MemoryUnavailable),
      "^data size calculate\ntemp data secure\nメモリ不足 -- [^\n]*\n"
      "requests: 1 early, 11 by the buffer\n$");
  EXPECT_EQ(readBytes(path), patternBytes(kEarlySize));
}

// Sizes around the 100-byte requests and past the stream buffer.
TEST_F(ConvertFileTest, ConvertsEverySizeInPlace) {
  for (std::size_t size : {0u, 1u, 99u, 100u, 101u, 199u, 200u, 201u, 250u, 300000u + 7u}) {
    for (Operation operation : {Operation::Complement, Operation::AddSubtract}) {
      Bytes content = patternBytes(size, static_cast<unsigned>(size));
      writeBytes(path, content);
      Outcome outcome = convert(path, operation, 5);
      ASSERT_TRUE(outcome.result) << "size " << size;
      EXPECT_EQ(outcome.out, expected::allPhases());
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(readBytes(path), modelConversion(content, operation, 5)) << "size " << size;
    }
  }
}

TEST_F(ConvertFileTest, ConvertingTwiceRestores) {
  Bytes content = patternBytes(250);
  writeBytes(path, content);
  ASSERT_TRUE(convert(path, Operation::Complement, 0).result);
  EXPECT_NE(readBytes(path), content);
  ASSERT_TRUE(convert(path, Operation::Complement, 0).result);
  EXPECT_EQ(readBytes(path), content);

  writeBytes(path, {0xFE});
  ASSERT_TRUE(convert(path, Operation::AddSubtract, 5).result);
  EXPECT_EQ(readBytes(path), Bytes{0x03});
  ASSERT_TRUE(convert(path, Operation::AddSubtract, -5).result);
  EXPECT_EQ(readBytes(path), Bytes{0xFE});
}

TEST_F(ConvertFileTest, ValueThatChangesNothingStillRewritesTheFile) {
  for (std::int32_t value : {0, 256, -256}) {
    files.updateOpens = files.syncs = 0;
    Bytes content = patternBytes(120);
    writeBytes(path, content);
    ASSERT_TRUE(convert(path, Operation::AddSubtract, value).result);
    EXPECT_EQ(files.updateOpens, 1);
    EXPECT_EQ(files.syncs, 1);
    EXPECT_EQ(readBytes(path), content);
  }
}

TEST_F(ConvertFileTest, KeepsTheFileItselfAndItsMode) {
  writeBytes(path, patternBytes(1000));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(link(path.c_str(), dir.file("other-name").c_str()), 0);
  struct stat before, after;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(convert(path, Operation::Complement, 0).result);
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(readBytes(dir.file("other-name")), readBytes(path));
}

TEST_F(ConvertFileTest, PropertyAgreesWithModel) {
  std::mt19937 random(2026);
  for (int round = 0; round < 60; ++round) {
    std::size_t size = random() % 5000;
    Operation operation = random() % 2 ? Operation::AddSubtract : Operation::Complement;
    auto value = static_cast<std::int32_t>(random());
    Bytes content = patternBytes(size, random());
    writeBytes(path, content);
    ASSERT_TRUE(convert(path, operation, value).result);
    ASSERT_EQ(readBytes(path), modelConversion(content, operation, value))
        << "size " << size << " value " << value;
  }
}

TEST_F(ConvertFileTest, MissingFileIsReport03WithNoPhaseLine) {
  Outcome outcome = convert(dir.file("absent"), Operation::Complement, 0);
  EXPECT_EQ(outcome.result.failureCode, FirstOpenFailed);
  EXPECT_EQ(outcome.out, expected::fileFailure(3));
}

TEST_F(ConvertFileTest, PathThatIsNoRegularFileIsReport03) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const std::string& notRegular : {dir.path(), dir.file("fifo"), std::string("/dev/zero")}) {
    Outcome outcome = convert(notRegular, Operation::Complement, 0);
    EXPECT_EQ(outcome.result.failureCode, FirstOpenFailed) << notRegular;
    EXPECT_EQ(outcome.out, expected::fileFailure(3)) << notRegular;
  }
}

TEST_F(ConvertFileTest, FileThatChangesSizeBetweenPassesIsReport04) {
  for (long long change : {-300LL, -1LL, 1LL, 99LL, 100LL, 5000LL}) {
    const Bytes original = patternBytes(300);
    Bytes changed = patternBytes(static_cast<std::size_t>(300 + change), 9);
    files.readOpens = 0;
    files.beforeSecondOpen = [&] { writeBytes(path, changed); };
    writeBytes(path, original);
    Outcome outcome = convert(path, Operation::Complement, 0);
    EXPECT_EQ(outcome.result.failureCode, SecondOpenFailed) << "change " << change;
    EXPECT_EQ(readBytes(path), changed) << "change " << change;
    EXPECT_EQ(outcome.out, expected::phasesThrough("file reopen...OK") + expected::fileFailure(4));
    EXPECT_NE(outcome.err.find("ファイル変更検出"), std::string::npos);
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  }
  EXPECT_EQ(files.updateOpens, 0);
}

/// A fault on the way through, and how the conversion must end under it.
struct FaultCase {
  const char* name;
  void (*arrange)(FaultyFileAccess&);
  FailureCode code;
  const char* lastPhase;  ///< the last phase line before the report
  std::string err;        ///< all of standard error
  bool converted;         ///< the file ends converted (else: untouched)
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class ConvertFileFault : public ConvertFileTest,
                         public testing::WithParamInterface<FaultCase> {};

TEST_P(ConvertFileFault, EndsWithItsCodeAfterItsPhaseAndNamesItsCause) {
  const FaultCase& c = GetParam();
  c.arrange(files);
  const Bytes content = patternBytes(300);
  writeBytes(path, content);
  Outcome outcome = convert(path, Operation::Complement, 0);
  EXPECT_EQ(outcome.result.failureCode, c.code);
  EXPECT_EQ(outcome.out, expected::phasesThrough(c.lastPhase) + expected::fileFailure(c.code));
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(readBytes(path), c.converted ? modelConversion(content, Operation::Complement, 0)
                                         : content);
  if (c.code < WriteOpenFailed) {
    EXPECT_EQ(files.updateOpens, 0);
  }
}

const std::string kReadEio = expected::readError("Input/output error");
const std::string kWriteEio = expected::writeError("Input/output error");
const std::string kWriteFull = expected::writeError("No space left on device");
const std::string kUnconfirmed = kWriteEio + expected::storageUnconfirmed();

INSTANTIATE_TEST_SUITE_P(
    Faults, ConvertFileFault,
    testing::Values(
        FaultCase{"ReadErrorWhileMeasuring",
                  [](FaultyFileAccess& f) { f.readErrorOn = 1, f.readErrorAfter = 150; },
                  FirstOpenFailed, "data size calculate", kReadEio, false},
        FaultCase{"SecondOpen", [](FaultyFileAccess& f) { f.failReadOpen = 2; }, SecondOpenFailed,
                  "data for temp data area", expected::openError("No such file or directory"),
                  false},
        FaultCase{"ReadErrorWhileLoading",
                  [](FaultyFileAccess& f) { f.readErrorOn = 2, f.readErrorAfter = 250; },
                  SecondOpenFailed, "file reopen...OK", kReadEio, false},
        FaultCase{"UpdateOpen", [](FaultyFileAccess& f) { f.failUpdateOpen = true; },
                  WriteOpenFailed, "data write", expected::openError("Permission denied"), false},
        FaultCase{"Reserve", [](FaultyFileAccess& f) { f.failReserve = true; }, WriteOpenFailed,
                  "data write", kWriteFull, false},
        FaultCase{"Write", [](FaultyFileAccess& f) { f.failWrites = true; }, WriteOpenFailed,
                  "data write", kWriteFull, false},
        FaultCase{"Cut", [](FaultyFileAccess& f) { f.failCut = true; }, WriteOpenFailed,
                  "data write", kUnconfirmed, true},
        FaultCase{"Sync", [](FaultyFileAccess& f) { f.failSync = true; }, WriteOpenFailed,
                  "data write", kUnconfirmed, true}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(ConvertFileTest, ReadsCutShortBySignalsAreMadeAgain) {
  for (int pass : {1, 2}) {
    FaultyFileAccess interrupted;
    interrupted.interruptReadsOn = pass;
    const Bytes content = patternBytes(300000);
    writeBytes(path, content);
    CapturedConsole console;
    ConversionResult result =
        convertFile(path, Operation::Complement, 0, interrupted, console.console());
    EXPECT_TRUE(result) << "pass " << pass << ": " << console.err();
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(readBytes(path), modelConversion(content, Operation::Complement, 0));
  }
}

}  // namespace
