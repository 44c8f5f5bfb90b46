#include "conversion/convert_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <random>

#include "tests/support/expected_texts.h"
#include "tests/support/temp_dir.h"

namespace {

/// A stream over a real file whose reads or writes can be made to fail.
struct FaultyStream {
  std::FILE* inner;
  long long readsLeft;  ///< bytes it still delivers; -1: no limit
  bool failWrites;

  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto* s = static_cast<FaultyStream*>(cookie);
    if (s->readsLeft == 0) {
      errno = EIO;
      return -1;
    }
    if (s->readsLeft > 0 && static_cast<long long>(size) > s->readsLeft) size = s->readsLeft;
    std::size_t got = std::fread(buffer, 1, size, s->inner);
    if (s->readsLeft > 0) s->readsLeft -= static_cast<long long>(got);
    return static_cast<ssize_t>(got);
  }
  static ssize_t write(void* cookie, const char* buffer, std::size_t size) {
    auto* s = static_cast<FaultyStream*>(cookie);
    if (s->failWrites) {
      errno = ENOSPC;
      return -1;
    }
    return static_cast<ssize_t>(std::fwrite(buffer, 1, size, s->inner));
  }
  static int close(void* cookie) {
    auto* s = static_cast<FaultyStream*>(cookie);
    int result = std::fclose(s->inner);
    delete s;
    return result;
  }

  static std::unique_ptr<BufferedStream> open(const std::string& path, const char* mode,
                                        long long readsLeft, bool failWrites) {
    std::FILE* inner = std::fopen(path.c_str(), mode);
    if (inner == nullptr) return nullptr;
    auto* s = new FaultyStream{inner, readsLeft, failWrites};
    return std::make_unique<BufferedStream>(fopencookie(s, mode, {read, write, nullptr, close}));
  }
};

/// The platform's file operations with faults to order.
class FaultyFileAccess : public FileAccess {
 public:
  int failReadOpen = 0;            ///< this read open (1-based) fails
  int readErrorOn = 0;             ///< this read open's stream fails ...
  long long readErrorAfter = 0;    ///< ... after delivering this many bytes
  std::function<void()> beforeSecondOpen;
  bool failUpdateOpen = false, failWrites = false, failCut = false, failSync = false;
  int readOpens = 0, updateOpens = 0, syncs = 0;

  std::unique_ptr<BufferedStream> openForReading(const std::string& path) override {
    ++readOpens;
    if (readOpens == 2 && beforeSecondOpen) beforeSecondOpen();
    if (readOpens == failReadOpen) return refuse(ENOENT);
    if (readOpens == readErrorOn) return FaultyStream::open(path, "rb", readErrorAfter, false);
    return real().openForReading(path);
  }
  std::unique_ptr<BufferedStream> openForUpdate(const std::string& path) override {
    ++updateOpens;
    if (failUpdateOpen) return refuse(EACCES);
    if (failWrites) return FaultyStream::open(path, "r+b", -1, true);
    return real().openForUpdate(path);
  }
  std::uint64_t sizeHint(BufferedStream& file) override { return real().sizeHint(file); }
  bool reserveSpace(BufferedStream& file, std::uint64_t length) override {
    // The faulty streams have no file descriptor to reserve through.
    return fileno(file.stream()) < 0 || real().reserveSpace(file, length);
  }
  bool cutToLength(BufferedStream& file, std::uint64_t length) override {
    if (failCut) return refuseBool(EIO);
    return real().cutToLength(file, length);
  }
  bool syncToDisk(BufferedStream& file) override {
    ++syncs;
    if (failSync) return refuseBool(EIO);
    return real().syncToDisk(file);
  }

 private:
  static FileAccess& real() { return platformFileAccess(); }
  static std::unique_ptr<BufferedStream> refuse(int reason) {
    errno = reason;
    return nullptr;
  }
  static bool refuseBool(int reason) {
    errno = reason;
    return false;
  }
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
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ConversionResult result = convertFile(path, operation, value, files);
    std::string err = testing::internal::GetCapturedStderr();
    return {result, testing::internal::GetCapturedStdout(), err};
  }

  /// Converts `content` under faults that must leave it as it was.
  Outcome convertExpectingUntouched(const Bytes& content, int code) {
    writeBytes(path, content);
    Outcome outcome = convert(path, Operation::Complement, 0);
    EXPECT_EQ(outcome.result.failureCode, code);
    EXPECT_EQ(readBytes(path), content);
    return outcome;
  }

  TempDir dir;
  std::string path = dir.file("data.bin");
  FaultyFileAccess files;
};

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
  EXPECT_EQ(outcome.result.failureCode, 3);
  EXPECT_EQ(outcome.out, expected::fileFailure(3));
}

TEST_F(ConvertFileTest, PathThatIsNoRegularFileIsReport03) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const std::string& notRegular : {dir.path(), dir.file("fifo"), std::string("/dev/zero")}) {
    Outcome outcome = convert(notRegular, Operation::Complement, 0);
    EXPECT_EQ(outcome.result.failureCode, 3) << notRegular;
    EXPECT_EQ(outcome.out, expected::fileFailure(3)) << notRegular;
  }
}

TEST_F(ConvertFileTest, SecondOpenFailingIsReport04) {
  files.failReadOpen = 2;
  Outcome outcome = convertExpectingUntouched(patternBytes(300), 4);
  EXPECT_EQ(outcome.out, expected::phasesThrough("data for temp data area") +
                             expected::fileFailure(4));
}

TEST_F(ConvertFileTest, ReadErrorWhileMeasuringIsReport03) {
  files.readErrorOn = 1;
  files.readErrorAfter = 150;
  Outcome outcome = convertExpectingUntouched(patternBytes(300), 3);
  EXPECT_EQ(outcome.out, expected::phasesThrough("data size calculate") +
                             expected::fileFailure(3));
  EXPECT_EQ(outcome.err, "読み出しエラー: Input/output error\n");
}

TEST_F(ConvertFileTest, ReadErrorWhileLoadingIsReport04) {
  files.readErrorOn = 2;
  files.readErrorAfter = 250;
  Outcome outcome = convertExpectingUntouched(patternBytes(300), 4);
  EXPECT_EQ(outcome.out, expected::phasesThrough("file reopen...OK") +
                             expected::fileFailure(4));
  EXPECT_EQ(outcome.err, "読み出しエラー: Input/output error\n");
  EXPECT_EQ(files.updateOpens, 0);
}

TEST_F(ConvertFileTest, FileThatChangesSizeBetweenPassesIsReport04) {
  for (long long change : {-300LL, -1LL, 1LL, 99LL, 100LL, 5000LL}) {
    const Bytes original = patternBytes(300);
    Bytes changed = patternBytes(static_cast<std::size_t>(300 + change), 9);
    files.readOpens = 0;
    files.beforeSecondOpen = [&] { writeBytes(path, changed); };
    writeBytes(path, original);
    Outcome outcome = convert(path, Operation::Complement, 0);
    EXPECT_EQ(outcome.result.failureCode, 4) << "change " << change;
    EXPECT_EQ(readBytes(path), changed) << "change " << change;
    EXPECT_EQ(outcome.out, expected::phasesThrough("file reopen...OK") + expected::fileFailure(4));
    EXPECT_NE(outcome.err.find("ファイル変更検出"), std::string::npos);
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  }
  EXPECT_EQ(files.updateOpens, 0);
}

TEST_F(ConvertFileTest, UpdateOpenFailingIsReport05AfterDataWrite) {
  files.failUpdateOpen = true;
  Outcome outcome = convertExpectingUntouched(patternBytes(300), 5);
  EXPECT_EQ(outcome.out, expected::allPhases() + expected::fileFailure(5));
  EXPECT_EQ(outcome.err, "");
}

TEST_F(ConvertFileTest, EveryWriteStepIsChecked) {
  struct Step {
    bool FaultyFileAccess::*fault;
    const char* reason;
  };
  for (Step step : {Step{&FaultyFileAccess::failWrites, "No space left on device"},
                    Step{&FaultyFileAccess::failCut, "Input/output error"},
                    Step{&FaultyFileAccess::failSync, "Input/output error"}}) {
    FaultyFileAccess faulty;
    faulty.*step.fault = true;
    writeBytes(path, patternBytes(300));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ConversionResult result = convertFile(path, Operation::Complement, 0, faulty);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.failureCode, 5) << step.reason;
    EXPECT_EQ(out, expected::allPhases() + expected::fileFailure(5));
    EXPECT_EQ(err, std::string("書き込みエラー: ") + step.reason + "\n");
  }
}

}  // namespace
