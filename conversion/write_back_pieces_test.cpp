// The write-back of a file of several pieces, where the disk takes each
// piece in parts: a write that fails partway through any piece, and a
// restore that fails in any of its pieces. Every byte of the file is checked
// afterwards, and the end a failed restore reports is checked against what
// the disk really holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "conversion/convert_file.h"
#include "tests/support/conversion_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scripted_file_access.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
/// Three whole pieces of 8 MiB and a short fourth one.
constexpr std::size_t kSize = 24 * kMiB + 12345;

/// How a run ends.
enum class Ending { Converted, Restored, RestoreFailed };

struct Range {
  std::size_t from, to;
};

struct PiecesCase {
  const char* name;
  Operation operation;
  std::int32_t value;
  std::size_t mostPerWrite;  ///< bytes the disk takes per write
  std::vector<Fault> faults;
  Ending ending;
  std::vector<Range> converted;  ///< what the disk holds converted afterwards
  std::size_t reportedEnd;       ///< for RestoreFailed
};

void PrintTo(const PiecesCase& c, std::ostream* out) { *out << c.name; }

Bytes convertedBytes(Bytes bytes, Operation operation, std::int32_t value, Range range) {
  for (std::size_t i = range.from; i < range.to; ++i)
    bytes[i] = static_cast<std::uint8_t>(operation == Operation::Complement
                                             ? ~bytes[i]
                                             : bytes[i] + static_cast<std::uint32_t>(value));
  return bytes;
}

/// Empty when the two agree; else where and how they first part.
std::string difference(const Bytes& got, const Bytes& wanted, const Bytes& original) {
  if (got.size() != wanted.size())
    return "size " + std::to_string(got.size()) + ", wanted " + std::to_string(wanted.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != wanted[i]) {
      std::size_t run = i;
      while (run < got.size() && got[run] != wanted[run]) ++run;
      return "bytes " + std::to_string(i) + " to " + std::to_string(run) + " differ (byte " +
             std::to_string(i) + (got[i] == original[i] ? " is the original" : " is converted") +
             ")";
    }
  return "";
}

/// A file of many pieces, written through a scripted file access.
template <typename Case>
class FileOfPieces : public testing::TestWithParam<Case> {
 protected:
  TempDir dir;
  std::string path = dir.file("pieces.bin");
  ScriptedFileAccess files;
};

class WriteBackInPieces : public FileOfPieces<PiecesCase> {};

TEST_P(WriteBackInPieces, EveryByteIsWhereTheReportSays) {
  const PiecesCase& c = GetParam();
  const Bytes content = patternBytes(kSize, 11);
  writeBytes(path, content);
  files.mostPerWrite = c.mostPerWrite;
  files.faults = c.faults;
  ConversionOutcome outcome = runConversion(path, c.operation, c.value, files);

  Bytes wanted = content;
  for (Range range : c.converted) wanted = convertedBytes(wanted, c.operation, c.value, range);
  EXPECT_EQ(difference(readBytes(path), wanted, content), "");
  switch (c.ending) {
    case Ending::Converted:
      EXPECT_TRUE(outcome.result) << outcome.err;
      EXPECT_EQ(outcome.out, expected::allPhases());
      break;
    case Ending::Restored:
      EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
      EXPECT_EQ(outcome.err, expected::writeError("No space left on device") + expected::restored());
      break;
    case Ending::RestoreFailed:
      EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
      EXPECT_EQ(outcome.err, expected::writeError("No space left on device") +
                                 expected::restoreFailed("Input/output error", c.reportedEnd));
      break;
  }
  if (c.ending != Ending::Converted) {
    EXPECT_EQ(outcome.out, expected::allPhases() + expected::fileFailure(WriteBackFailed));
  }
}

// With 1 MiB a write, the write-back makes writes 1 to 25 (eight for each
// whole piece, one for the last); a restore's writes follow, from the last
// piece written back toward the start, each piece again in 1 MiB parts.
const PiecesCase kPiecesCases[] = {
    {"AllPartsTaken", Operation::Complement, 0, kMiB, {}, Ending::Converted, {{0, kSize}}, 0},
    {"PartsAcrossPieceEnds", Operation::AddSubtract, 77, 3 * kMiB + 7, {}, Ending::Converted,
     {{0, kSize}}, 0},
    // Write 12 fails: 11 MiB went out, in two pieces; both go back.
    {"FailsMidwayThroughPiece2", Operation::Complement, 0, kMiB,
     {{FileCall::Write, 12, ENOSPC}}, Ending::Restored, {}, 0},
    {"FailsAtTheStartOfPiece3", Operation::Complement, 0, kMiB,
     {{FileCall::Write, 17, ENOSPC}}, Ending::Restored, {}, 0},
    {"FailsAtTheStartOfTheLastPiece", Operation::Complement, 0, kMiB,
     {{FileCall::Write, 25, ENOSPC}}, Ending::Restored, {}, 0},
    {"SubtractionUndoneInEveryPiece", Operation::AddSubtract, -3, kMiB,
     {{FileCall::Write, 23, ENOSPC}}, Ending::Restored, {}, 0},
    // Write 20 fails after 19 MiB; the restore puts back 11 to 19 MiB
    // (writes 21 to 28), then 3 to 11 MiB (29 to 36), then 0 to 3 MiB.
    {"RestoreFailsAtOnce", Operation::Complement, 0, kMiB,
     {{FileCall::Write, 20, ENOSPC}, {FileCall::Write, 21, EIO}}, Ending::RestoreFailed,
     {{0, 19 * kMiB}}, 19 * kMiB},
    {"RestoreFailsInItsSecondPiece", Operation::Complement, 0, kMiB,
     {{FileCall::Write, 20, ENOSPC}, {FileCall::Write, 31, EIO}}, Ending::RestoreFailed,
     {{0, 3 * kMiB}, {5 * kMiB, 11 * kMiB}}, 11 * kMiB},
    {"RestoreFailsInItsLastPiece", Operation::Complement, 0, kMiB,
     {{FileCall::Write, 20, ENOSPC}, {FileCall::Write, 38, EIO}}, Ending::RestoreFailed,
     {{kMiB, 3 * kMiB}}, 3 * kMiB},
    // Every byte went back, but not for certain.
    {"RestoreNotSynced", Operation::Complement, 0, kMiB,
     {{FileCall::Write, 20, ENOSPC}, {FileCall::Sync, 1, EIO}}, Ending::RestoreFailed, {},
     19 * kMiB},
};

INSTANTIATE_TEST_SUITE_P(ManyPieces, WriteBackInPieces, testing::ValuesIn(kPiecesCases),
                         [](const testing::TestParamInfo<PiecesCase>& info) {
                           return std::string(info.param.name);
                         });

// An edit whose times are put back, made just before its piece is read back
// for the comparison: at the first and the last byte of a piece, in the
// short last piece. The pieces before it go back, the edit stays.
struct EditCase {
  const char* name;
  std::size_t at;
  int piece;  ///< 1-based, the piece `at` lies in
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class EditBeforeItsPieceIsRead : public FileOfPieces<EditCase> {};

TEST_P(EditBeforeItsPieceIsRead, IsFoundAndKept) {
  const EditCase& c = GetParam();
  const Bytes content = patternBytes(kSize, 12);
  writeBytes(path, content);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  Bytes theirs = content;
  theirs[c.at] = static_cast<std::uint8_t>(content[c.at] ^ 0x5A);
  files.before = [&](FileCall call, int nth) {
    if (call != FileCall::ReadBack || nth != c.piece) return;
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &theirs[c.at], 1, static_cast<off_t>(c.at)), 1);
    ::close(fd);
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, files);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, c.piece > 1 ? expected::changedWhileWriting("edited") +
                                           expected::restored(true)
                                     : expected::changedAfterLoading());
  EXPECT_EQ(difference(readBytes(path), theirs, content), "");
}

const EditCase kEditCases[] = {
    {"FirstByte", 0, 1},
    {"LastByteOfPiece1", 8 * kMiB - 1, 1},
    {"FirstByteOfPiece2", 8 * kMiB, 2},
    {"LastByteOfPiece3", 24 * kMiB - 1, 3},
    {"LastByteOfTheFile", kSize - 1, 4},
};

INSTANTIATE_TEST_SUITE_P(ManyPieces, EditBeforeItsPieceIsRead, testing::ValuesIn(kEditCases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                           return std::string(info.param.name);
                         });

// Another program cuts the file while it is written, at a moment given by
// the call it comes before. Where a write of ours went on past the cut and
// made the file long again, the cut's zeros tell where it was. What lies
// within the cut's length goes back, what lies beyond it is cut off again:
// the file ends as the other program left it.
struct CutCase {
  const char* name;
  FileCall before;
  int nth;
  std::size_t cutTo;
  bool lengthenedAgain;  ///< a write of ours went past the cut
  std::size_t zerosAt = 0;  ///< where the other program also wrote a few zeros, if anywhere
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutWhileWritten : public FileOfPieces<CutCase> {};

TEST_P(CutWhileWritten, EndsAsTheOtherProgramLeftIt) {
  const CutCase& c = GetParam();
  const Bytes content = patternBytes(kSize, 11);
  ASSERT_NE(content[c.cutTo], 0xFF) << "the converted byte at the cut must not read as a hole";
  writeBytes(path, content);
  files.mostPerWrite = kMiB;
  const Bytes zeros(3, 0);
  files.before = [&](FileCall call, int nth) {
    if (call == c.before && nth == c.nth) {
      if (c.zerosAt > 0) editInPlace(path, static_cast<off_t>(c.zerosAt), zeros);
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cutTo)), 0);
    }
  };
  ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, files);
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, expected::changedWhileWriting("cut", c.cutTo) + expected::restored(true));
  Bytes theirs(content.begin(), content.begin() + c.cutTo);
  if (c.zerosAt > 0) std::copy(zeros.begin(), zeros.end(), theirs.begin() + c.zerosAt);
  EXPECT_EQ(difference(readBytes(path), theirs, content), "");
  EXPECT_EQ(files.made[FileCall::Cut], c.lengthenedAgain ? 1 : 0);
}

// With 1 MiB a write, piece 3 is writes 17 to 24 (16 to 24 MiB), the short
// last piece write 25; the look after piece 2 is the seventh State call.
const CutCase kCutCases[] = {
    {"BehindTheWriteLengthenedAgain", FileCall::Write, 20, 3 * kMiB + 100, true},
    {"BelowThePieceLengthenedAgain", FileCall::Write, 18, 12 * kMiB + 5, true},
    {"AfterAPieceBeforeItsLook", FileCall::State, 7, 5 * kMiB + 7, false},
    {"AheadOfTheWrite", FileCall::Write, 10, 20 * kMiB + 3, false},
    // A few zeros of theirs in what was written are an edit, not where the cut is.
    {"BehindTheWriteWithZerosWrittenBeforeIt", FileCall::Write, 20, 3 * kMiB + 100, true,
     kMiB + 10},
};

INSTANTIATE_TEST_SUITE_P(ManyPieces, CutWhileWritten, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

// Cut during the last piece, whose write makes the file its old length
// again: only the bytes the disk no longer stores tell; the file ends at the
// cut's length.
TEST(CutDuringTheLastPiece, IsFoundByTheBytesNoLongerStored) {
  TempDir dir;
  const std::string path = dir.file("pieces.bin");
  const Bytes content = patternBytes(kSize, 11);
  writeBytes(path, content);
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kSize)), 0);
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  if (static_cast<std::uint64_t>(status.st_blocks) * 512 >= kSize)
    GTEST_SKIP() << "this file system makes no holes";
  for (std::size_t cutTo : {std::size_t{0}, 2 * kMiB + 1}) {
    SCOPED_TRACE(cutTo);
    ASSERT_NE(content[cutTo], 0xFF);
    writeBytes(path, content);
    ScriptedFileAccess files;
    files.mostPerWrite = kMiB;
    files.before = [&](FileCall call, int nth) {
      if (call == FileCall::Write && nth == 25) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cutTo)), 0);
      }
    };
    ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, files);
    EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
    EXPECT_EQ(outcome.err, expected::changedWhileWriting("cut", cutTo) + expected::restored(true));
    EXPECT_EQ(difference(readBytes(path), Bytes(content.begin(), content.begin() + cutTo), content),
              "");
  }
}

}  // namespace
