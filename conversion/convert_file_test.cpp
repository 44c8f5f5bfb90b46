/*
 * Runs whole conversions on real files in a temporary folder and compares the result code, both
 * console texts and the final bytes with expectations built here or in the support headers. The
 * fixture holds the folder, the path and one scripted file access, which a test loads with faults
 * or hooks before the run and asks for call counts afterwards. Tests that need a heap of their own
 * or a fresh script for each round call runConversion directly. Expected bytes come from a small
 * arithmetic model that shares no code with the conversion.
 */
#include "conversion/convert_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "tests/support/conversion_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/recording_heap.h"
#include "tests/support/scripted_file_access.h"
#include "tests/support/temp_dir.h"

namespace {

/// Expected content after converting `bytes`, computed independently.
Bytes modelConversion(const Bytes& bytes, Operation operation, std::int32_t value) {
  Bytes out;
  for (std::uint8_t byte : bytes) {
    // For a byte, 255 - byte equals flipping all its bits. The sum is made in long long because a
    // value near the int32 limits plus a byte would overflow an int.
    long long v = operation == Operation::Complement ? 255 - byte : byte + (long long)value;
    // The remainder in C++ takes the sign of v, so 256 is added before the second remainder. Byte
    // 3 with value -5 gives v = -2, then -2 + 256 = 254, which is stored as 0xFE.
    out.push_back(static_cast<std::uint8_t>(((v % 256) + 256) % 256));
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so scripts and counts do not leak from one test
// into the next. Within one test they stay, and loops have to reset what they count.
class ConvertFileTest : public testing::Test {
 protected:
  ConversionOutcome convert(const std::string& path, Operation operation, std::int32_t value) {
    return runConversion(path, operation, value, files);
  }

  // The members are built in this order, and path is made from dir, so dir has to stand first.
  TempDir dir;
  std::string path = dir.file("data.bin");
  ScriptedFileAccess files;
};

// Large enough that the block is taken while the file is measured.
constexpr std::size_t kEarlySize = (std::size_t{9} << 20) + 7;

// In both kinds of case the first look reports kEarlySize, and the passes find kEarlySize + change
// bytes.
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
  // The last change leaves a file of a single byte while the early block is still taken for
  // kEarlySize, the widest gap in the list.
  for (long long change : {0LL, 1LL, -1LL, 99LL, 100LL, 5000LL, -5000LL,
                           -static_cast<long long>(kEarlySize) + 1}) {
    cases.push_back({change, false});
    // A change of 0 has no real variant, since the file would keep its size.
    if (change != 0) cases.push_back({change, true});
  }
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "change " << c.change << (c.real ? ", real" : ""));
    // The sum is made in signed arithmetic because change may be negative; only the result, which
    // is at least 1, becomes a size_t.
    const auto size = static_cast<std::size_t>(static_cast<long long>(kEarlySize) + c.change);
    const Bytes read = patternBytes(size, 5);
    ScriptedFileAccess seam;
    if (c.real) {
      writeBytes(path, patternBytes(kEarlySize, 4));
      // The file is replaced between the first look and the measuring pass. The heap request of
      // size + 200 checked below shows that the new length is what was measured, yet the
      // conversion must still refuse to write. The hook refers to read, which lives until the
      // round ends.
      seam.afterFirstLook = [&] { writeBytes(path, read); };
    } else {
      writeBytes(path, read);
      // Shifts the report back to kEarlySize. With change 99 the file holds kEarlySize + 99 bytes
      // and is reported 99 smaller.
      seam.reportedSizeOffset = -c.change;
    }
    RecordingHeap heap;
    ConversionOutcome outcome = runConversion(path, Operation::AddSubtract, 7, seam, heap);
    if (c.real) {
      EXPECT_EQ(outcome.result.failureCode, LoadingFailed);
      EXPECT_EQ(outcome.out, expected::phasesThrough("file reopen...OK") +
                                 expected::fileFailure(LoadingFailed));
      EXPECT_EQ(readBytes(path), read);
    } else {
      EXPECT_TRUE(outcome.result) << outcome.err;
      EXPECT_EQ(outcome.out, expected::allPhases());
      EXPECT_EQ(readBytes(path), modelConversion(read, Operation::AddSubtract, 7));
    }
    // The early block is asked for on the background thread and has the reported size plus 200
    // spare bytes. It is asked for once in every case, whatever the measuring pass finds later.
    EXPECT_EQ(heap.otherThreadRequests, std::vector<std::size_t>{kEarlySize + 200});
    // When the reported size was right, the early block answers the buffer's own request, so the
    // heap sees none from the converting thread. Otherwise it sees exactly one, for the measured
    // size plus 200.
    if (c.change == 0)
      EXPECT_TRUE(heap.requests.empty()) << "the early block was not used";
    else
      EXPECT_EQ(heap.requests, std::vector<std::size_t>{size + 200});
    // A peak of one block proves the order: the early block of the wrong size goes back before the
    // right one is requested. Two images of a large file in memory at once would show here as 2.
    EXPECT_EQ(heap.mostHeld, 1);
    EXPECT_EQ(heap.held, 0);
  }
}

// When no block can be had, not even the early one, the buffer still makes
// its eleven requests; then the memory report ends the conversion, and the
// file is not opened again.
TEST_F(ConvertFileTest, NoMemoryEvenEarlyStillMakesElevenRequestsThenReports) {
  writeBytes(path, patternBytes(kEarlySize));
  // A refusal count of -1 makes this heap refuse every request.
  RecordingHeap refusing(-1);
  ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, files, refusing);
  EXPECT_EQ(outcome.result.failureCode, NoMemory);
  EXPECT_EQ(outcome.out, expected::phasesThrough("temp data secure"));
  EXPECT_EQ(outcome.err, expected::memoryUnavailable());
  // The refused early request comes from the other thread and does not use up one of the buffer's
  // eleven attempts.
  EXPECT_EQ(refusing.otherThreadRequests.size(), 1u);
  EXPECT_EQ(refusing.requests.size(), 11u);
  // One open means the run ended between the passes, before the file was opened for loading.
  EXPECT_EQ(files.made[FileCall::OpenForReading], 1);
  EXPECT_EQ(readBytes(path), patternBytes(kEarlySize));
}

// Sizes around the 100-byte requests and past the stream buffer.
TEST_F(ConvertFileTest, ConvertsEverySizeInPlace) {
  for (std::size_t size : {0u, 1u, 99u, 100u, 101u, 199u, 200u, 201u, 250u, 300000u + 7u}) {
    for (Operation operation : {Operation::Complement, Operation::AddSubtract}) {
      Bytes content = patternBytes(size, static_cast<unsigned>(size));
      writeBytes(path, content);
      // The value 5 matters to AddSubtract only; the model ignores it for Complement.
      ConversionOutcome outcome = convert(path, operation, 5);
      ASSERT_TRUE(outcome.result) << "size " << size;
      EXPECT_EQ(outcome.out, expected::allPhases());
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(readBytes(path), modelConversion(content, operation, 5)) << "size " << size;
    }
  }
}

// Complement undoes itself, as 255 - (255 - b) = b, and AddSubtract is undone by the negated
// value. No byte equals its own complement because 255 is odd, so the content must differ after
// the first run.
TEST_F(ConvertFileTest, ConvertingTwiceRestores) {
  Bytes content = patternBytes(250);
  writeBytes(path, content);
  ASSERT_TRUE(convert(path, Operation::Complement, 0).result);
  EXPECT_NE(readBytes(path), content);
  ASSERT_TRUE(convert(path, Operation::Complement, 0).result);
  EXPECT_EQ(readBytes(path), content);

  // Shows the wrap in both directions: 254 + 5 = 259, which is 3 modulo 256, and 3 - 5 = -2, which
  // is 254 again.
  writeBytes(path, {0xFE});
  ASSERT_TRUE(convert(path, Operation::AddSubtract, 5).result);
  EXPECT_EQ(readBytes(path), Bytes{0x03});
  ASSERT_TRUE(convert(path, Operation::AddSubtract, -5).result);
  EXPECT_EQ(readBytes(path), Bytes{0xFE});
}

// All three values are multiples of 256, so each byte maps to itself. The conversion takes no
// shortcut for them: the file is still opened for update and synced.
TEST_F(ConvertFileTest, ValueThatChangesNothingStillRewritesTheFile) {
  for (std::int32_t value : {0, 256, -256}) {
    // The fixture's script serves all three rounds, so without this the counts below would be 2 in
    // the second round.
    files.made.clear();
    Bytes content = patternBytes(120);
    writeBytes(path, content);
    ASSERT_TRUE(convert(path, Operation::AddSubtract, value).result);
    EXPECT_EQ(files.made[FileCall::ReopenForUpdate], 1);
    EXPECT_EQ(files.made[FileCall::Sync], 1);
    EXPECT_EQ(readBytes(path), content);
  }
}

// Guards writing in place. Writing a new file and renaming it over the path would give another
// inode and leave the second hard link with the old bytes.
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
  // Both names still lead to one file, so the converted bytes show under the other name too.
  EXPECT_EQ(readBytes(dir.file("other-name")), readBytes(path));
}

TEST_F(ConvertFileTest, PropertyAgreesWithModel) {
  // A fixed seed repeats the same 60 cases in every run, and the standard fixes the output of
  // mt19937, so a failure can be reproduced.
  std::mt19937 random(2026);
  for (int round = 0; round < 60; ++round) {
    std::size_t size = random() % 5000;
    Operation operation = random() % 2 ? Operation::AddSubtract : Operation::Complement;
    // The full 32-bit range is used, negative values included, so sums far outside 0 to 255 are
    // covered.
    auto value = static_cast<std::int32_t>(random());
    Bytes content = patternBytes(size, random());
    writeBytes(path, content);
    ASSERT_TRUE(convert(path, operation, value).result);
    ASSERT_EQ(readBytes(path), modelConversion(content, operation, value))
        << "size " << size << " value " << value;
  }
}

// The first open fails before any phase is announced, so standard output holds the failure report
// alone.
TEST_F(ConvertFileTest, MissingFileIsReport03WithNoPhaseLine) {
  ConversionOutcome outcome = convert(dir.file("absent"), Operation::Complement, 0);
  EXPECT_EQ(outcome.result.failureCode, MeasuringFailed);
  EXPECT_EQ(outcome.out, expected::fileFailure(3));
}

// A conversion that took these for ordinary files could hang here instead of failing: a blocking
// open of a FIFO waits for a writer, and /dev/zero has no end. They must be turned away before the
// measuring pass reads.
TEST_F(ConvertFileTest, PathThatIsNoRegularFileIsReport03) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  for (const std::string& notRegular : {dir.path(), dir.file("fifo"), std::string("/dev/zero")}) {
    ConversionOutcome outcome = convert(notRegular, Operation::Complement, 0);
    EXPECT_EQ(outcome.result.failureCode, MeasuringFailed) << notRegular;
    EXPECT_EQ(outcome.out, expected::fileFailure(3)) << notRegular;
  }
}

TEST_F(ConvertFileTest, FileThatChangesSizeBetweenPassesIsReport04) {
  // The changes cover a file cut to nothing (300 - 300 = 0), a single byte either way, and growth
  // around and far beyond one 100-byte request.
  for (long long change : {-300LL, -1LL, 1LL, 99LL, 100LL, 5000LL}) {
    const Bytes original = patternBytes(300);
    Bytes changed = patternBytes(static_cast<std::size_t>(300 + change), 9);
    // Starts the counts afresh, so that the second open for reading is again the loading one in
    // this round.
    files.made.clear();
    // The hook acts after the measuring pass has ended and before the loading pass opens the file,
    // so the two passes meet different lengths.
    files.before = [&](FileCall call, int nth) {
      if (call == FileCall::OpenForReading && nth == 2) writeBytes(path, changed);
    };
    writeBytes(path, original);
    ConversionOutcome outcome = convert(path, Operation::Complement, 0);
    EXPECT_EQ(outcome.result.failureCode, LoadingFailed) << "change " << change;
    // The file must keep what the other writer left there; neither converted bytes nor the old
    // image may replace it.
    EXPECT_EQ(readBytes(path), changed) << "change " << change;
    EXPECT_EQ(outcome.out, expected::phasesThrough("file reopen...OK") + expected::fileFailure(4));
    EXPECT_EQ(outcome.err, expected::changedWhileLoading()) << "change " << change;
    // The first line break is also the last character, so the message is exactly one line.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  }
  EXPECT_EQ(files.made[FileCall::ReopenForUpdate], 0);
}

/// A fault on the way through, and how the conversion must end under it.
struct FaultCase {
  const char* name;
  // A plain function pointer suffices because the lambdas below capture nothing; each gets the
  // fixture's script as its argument.
  void (*arrange)(ScriptedFileAccess&);
  FailureCode code;
  const char* lastPhase;  ///< the last phase line before the report ("": none)
  std::string err;        ///< all of standard error
  bool converted;         ///< the file ends converted (else: untouched)
};

// GoogleTest finds this by its name and prints the case name in messages instead of the raw bytes
// of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Joins the fixture's folder and script with a parameter, so each fault runs on a fresh file with
// fresh counts.
class ConvertFileFault : public ConvertFileTest,
                         public testing::WithParamInterface<FaultCase> {};

TEST_P(ConvertFileFault, EndsWithItsCodeAfterItsPhaseAndNamesItsCause) {
  const FaultCase& c = GetParam();
  c.arrange(files);
  const Bytes content = patternBytes(300);
  writeBytes(path, content);
  ConversionOutcome outcome = convert(path, Operation::Complement, 0);
  EXPECT_EQ(outcome.result.failureCode, c.code);
  // An empty lastPhase stands for a failure before the first phase line, where the report is the
  // whole output.
  EXPECT_EQ(outcome.out, (*c.lastPhase != '\0' ? expected::phasesThrough(c.lastPhase) : "") +
                            expected::fileFailure(c.code));
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(readBytes(path), c.converted ? modelConversion(content, Operation::Complement, 0)
                                         : content);
  // Codes below WriteBackFailed belong to the two reading passes, and a run that fails there must
  // not even open the file for writing.
  if (c.code < WriteBackFailed) {
    EXPECT_EQ(files.made[FileCall::ReopenForUpdate], 0);
  }
}

const std::string kLookEio = expected::lookError("Input/output error");
const std::string kReadEio = expected::readError("Input/output error");
const std::string kWriteEio = expected::writeError("Input/output error");
const std::string kWriteFull = expected::writeError("No space left on device");
// The strings are initialized from top to bottom, so kWriteEio has to stand above this line. A
// failed sync yields two messages: the write error and the note that storage is unconfirmed.
const std::string kUnconfirmed = kWriteEio + expected::storageUnconfirmed();

// In the State rows the middle number picks which look fails, and the expected code moves with it
// from MeasuringFailed to LoadingFailed. The Sync row alone ends converted: the bytes are already
// written when the sync fails, so the run reports a failure over a converted file. The last lambda
// turns the row's name into the test's name, which GoogleTest requires to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, ConvertFileFault,
    testing::Values(
        // The looks at the file, each named as a look: at the first open, at
        // the second, after the loading.
        FaultCase{"LookAtTheFirstOpen",
                  [](ScriptedFileAccess& f) { f.faults = {{FileCall::State, 1, EIO}}; },
                  MeasuringFailed, "", kLookEio, false},
        FaultCase{"LookAtTheSecondOpen",
                  [](ScriptedFileAccess& f) { f.faults = {{FileCall::State, 2, EIO}}; },
                  LoadingFailed, "data for temp data area", kLookEio, false},
        FaultCase{"LookAfterLoading",
                  [](ScriptedFileAccess& f) { f.faults = {{FileCall::State, 3, EIO}}; },
                  LoadingFailed, "file reopen...OK", kLookEio, false},
        FaultCase{"ReadErrorWhileMeasuring",
                  [](ScriptedFileAccess& f) { f.readFaults = {{1, 150}}; },
                  MeasuringFailed, "data size calculate", kReadEio, false},
        FaultCase{"SecondOpen", [](ScriptedFileAccess& f) { f.faults = {{FileCall::OpenForReading, 2, ENOENT}}; }, LoadingFailed,
                  "data for temp data area", expected::openError("No such file or directory"),
                  false},
        FaultCase{"ReadErrorWhileLoading",
                  [](ScriptedFileAccess& f) { f.readFaults = {{2, 250}}; },
                  LoadingFailed, "file reopen...OK", kReadEio, false},
        FaultCase{"UpdateOpen", [](ScriptedFileAccess& f) { f.faults = {{FileCall::ReopenForUpdate, 1, EACCES}}; },
                  WriteBackFailed, "data write", expected::openError("Permission denied"), false},
        FaultCase{"Reserve", [](ScriptedFileAccess& f) { f.faults = {{FileCall::Reserve, 1, ENOSPC}}; }, WriteBackFailed,
                  "data write", kWriteFull, false},
        FaultCase{"Write", [](ScriptedFileAccess& f) { f.faults = {{FileCall::Write, 0, ENOSPC}}; }, WriteBackFailed,
                  "data write", kWriteFull, false},
        FaultCase{"ReadBack",
                  [](ScriptedFileAccess& f) { f.faults = {{FileCall::ReadBack, 1, EIO}}; },
                  WriteBackFailed, "data write", kReadEio, false},
        FaultCase{"Sync", [](ScriptedFileAccess& f) { f.faults = {{FileCall::Sync, 1, EIO}}; }, WriteBackFailed,
                  "data write", kUnconfirmed, true}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Interrupts the reads of one pass at a time. A byte lost or taken twice when a read is repeated
// would show in the length or in the converted content.
TEST_F(ConvertFileTest, ReadsCutShortBySignalsAreMadeAgain) {
  for (int pass : {1, 2}) {
    ScriptedFileAccess interrupted;
    interrupted.interruptReadsOn = pass;
    const Bytes content = patternBytes(300000);
    writeBytes(path, content);
    ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, interrupted);
    EXPECT_TRUE(outcome.result) << "pass " << pass << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(readBytes(path), modelConversion(content, Operation::Complement, 0));
  }
}

// Both passes read through the stream as the product does, watched from
// inside: every request asks for 100 bytes, the measuring pass's until one
// meets the end, the loading pass's until the measured bytes are in, then
// one byte to see that nothing follows them. Underneath, the measuring pass
// reads the file a buffer at a time into the one buffer, and the loading
// pass reads it straight into the block, each read right after the one
// before: each byte is copied once.
TEST_F(ConvertFileTest, EveryRequestIsOf100BytesAndTheBlockIsReadInPlace) {
  const std::size_t buffer = BufferedStream::kBufferSize;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{99}, std::size_t{100},
                           std::size_t{101}, std::size_t{250}, std::size_t{1000}, buffer,
                           std::size_t{300007}, 3 * buffer + 1}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    ScriptedFileAccess recorded;
    recorded.recordStreams = true;
    const Bytes content = patternBytes(size, static_cast<unsigned>(size));
    writeBytes(path, content);
    ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, recorded);
    EXPECT_TRUE(outcome.result) << outcome.err;
    EXPECT_EQ(readBytes(path), modelConversion(content, Operation::Complement, 0));

    // The measuring pass stops at the first request that comes back short, even when that one gets
    // nothing. A size of 250 takes 3 requests, the last one short; 100 takes 2, the second one
    // empty; 0 takes 1.
    std::vector<StreamRequest> expected(size / 100 + 1, {1, 100});
    // Rounds up, since loading stops once the measured bytes are in: 250 takes 3 requests, 100
    // takes 1 and 0 takes none. The one-byte request after them looks for growth.
    expected.insert(expected.end(), (size + 99) / 100, {2, 100});
    expected.push_back({2, 1});
    EXPECT_EQ(recorded.requests, expected);

    // Reads of the first open belong to the measuring pass, those of the later open to the loading
    // pass.
    std::vector<FileRead> measuring, loading;
    for (const FileRead& read : recorded.fileReads)
      (read.open == 1 ? measuring : loading).push_back(read);
    std::size_t at = 0;
    for (const FileRead& read : measuring) {
      EXPECT_EQ(read.size, buffer) << "read at " << at;
      // Every read lands at the same address, so measuring needs one buffer however long the file
      // is.
      EXPECT_EQ(read.at, measuring.front().at) << "read at " << at;
      at += read.got;
    }
    EXPECT_EQ(at, size);
    // The count is the size in buffers, rounded up, plus the read that finds the end: exactly one
    // buffer of data takes 2 reads, 3 * buffer + 1 bytes take 5.
    EXPECT_EQ(measuring.size(), (size + buffer - 1) / buffer + 1) << "the last one meets the end";
    at = 0;
    for (const FileRead& read : loading) {
      // Each read must start where the bytes of the one before ended, which leaves no gap and no
      // second copy.
      EXPECT_EQ(read.at, static_cast<const std::uint8_t*>(loading.front().at) + at)
          << "read at " << at;
      // A read may not ask for more than the block has left, and the block is 200 bytes longer
      // than the file. With all 250 bytes of a file loaded, the read that meets the end asks for
      // at most 450 - 250 = 200.
      EXPECT_EQ(read.size, std::min(buffer, size + 200 - at)) << "read at " << at;
      at += read.got;
    }
    EXPECT_EQ(at, size);
    EXPECT_EQ(loading.size(), (size + buffer - 1) / buffer + 1) << "the last one meets the end";
  }
}

}  // namespace
