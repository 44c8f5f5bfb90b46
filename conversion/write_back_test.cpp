// The write-back under every fault a call on its way can meet, and under
// other processes that replace or change the file between two calls. The
// faults and the races go through a file-access double over real files, so
// each case is exact and repeatable; the file is checked on the disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "conversion/convert_file.h"
#include "tests/support/captured_console.h"
#include "tests/support/conversion_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/fault_stream.h"
#include "tests/support/memory_state_folder.h"
#include "tests/support/scratch_file_system.h"
#include "tests/support/scripted_file_access.h"
#include "tests/support/temp_dir.h"

namespace {

void append(const std::string& path, const Bytes& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

/// Dates the file back, so an edit within the same clock tick still shows.
void ageFile(const std::string& path) {
  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class WriteBack : public testing::Test {
 protected:
  /// Complements the file at `path` (content already in place) through `files`.
  ConversionOutcome convert(const std::string& target) {
    return runConversion(target, Operation::Complement, 0, files, systemHeap(),
                         records != nullptr ? *records : platformStateFolder());
  }
  /// Where convert keeps its repair records, when not the test folder.
  MemoryStateFolder* records = nullptr;
  void createOriginal(const std::string& at) {
    writeBytes(at, content);
    ageFile(at);
  }

  TempDir dir;
  std::string path = dir.file("data.bin");
  const Bytes content = patternBytes(300);
  ScriptedFileAccess files;
};

// ---- Every call on the write path, failing with each reason ----

/// What a failure of one call leaves, besides 05 and the cause.
enum class After {
  Untouched,            ///< nothing was written
  Restored,             ///< the restore is said; untouched
  ConvertedUnconfirmed  ///< "not confirmed" is said; converted
};

/// The kind of call the cause's line names.
enum class Named { Open, Look, Read, Write };

struct MatrixCase {
  FileCall call;
  int nth;  ///< of its kind, counting from the start of the conversion
  Named named;
  After after;
  int error;
  const char* reason;  ///< the error's description
};

void PrintTo(const MatrixCase& c, std::ostream* out) {
  *out << nameOf(c.call) << " #" << c.nth << " " << c.reason;
}

std::vector<MatrixCase> matrix() {
  // A 300-byte file written in pieces of at most 100 bytes: three writes.
  struct Step {
    FileCall call;
    int nth;
    Named named;
    After after;
  };
  const Step steps[] = {
      {FileCall::ReopenForUpdate, 1, Named::Open, After::Untouched},
      // after the first open, the second, the load
      {FileCall::State, 4, Named::Look, After::Untouched},
      {FileCall::StateAtPath, 1, Named::Look, After::Untouched},
      {FileCall::Reserve, 1, Named::Write, After::Untouched},
      {FileCall::State, 5, Named::Look, After::Untouched},  // once more, after the record
      {FileCall::StateAtPath, 2, Named::Look, After::Untouched},
      {FileCall::ReadBack, 1, Named::Read, After::Untouched},
      {FileCall::Write, 1, Named::Write, After::Untouched},
      {FileCall::Write, 2, Named::Write, After::Restored},
      {FileCall::Write, 3, Named::Write, After::Restored},
      {FileCall::State, 6, Named::Look, After::Restored},  // the look after the piece
      {FileCall::Sync, 1, Named::Write, After::ConvertedUnconfirmed},
      // the looks after the sync
      {FileCall::State, 7, Named::Look, After::ConvertedUnconfirmed},
      {FileCall::StateAtPath, 3, Named::Look, After::ConvertedUnconfirmed},
      // after the two reading passes
      {FileCall::Close, 3, Named::Write, After::ConvertedUnconfirmed},
  };
  struct Reason {
    int error;
    const char* text;
  };
  const Reason reasons[] = {{EIO, "Input/output error"},
                            {ENOSPC, "No space left on device"},
                            {EDQUOT, "Disk quota exceeded"},
                            {EFBIG, "File too large"}};
  std::vector<MatrixCase> cases;
  for (const Step& step : steps)
    for (const Reason& reason : reasons)
      cases.push_back({step.call, step.nth, step.named, step.after, reason.error, reason.text});
  return cases;
}

class WriteBackMatrix : public WriteBack, public testing::WithParamInterface<MatrixCase> {};

TEST_P(WriteBackMatrix, EndsUntouchedOrExactlyConvertedAndSaysWhich) {
  const MatrixCase& c = GetParam();
  createOriginal(path);
  files.mostPerWrite = 100;
  files.faults = {{c.call, c.nth, c.error}};
  ConversionOutcome outcome = convert(path);

  std::string err;
  switch (c.named) {
    case Named::Open: err = expected::openError(c.reason); break;
    case Named::Look: err = expected::lookError(c.reason); break;
    case Named::Read: err = expected::readError(c.reason); break;
    case Named::Write: err = expected::writeError(c.reason); break;
  }
  if (c.after == After::Restored) err += expected::restored();
  if (c.after == After::ConvertedUnconfirmed) err += expected::storageUnconfirmed();
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.out, expected::allPhases() + expected::fileFailure(WriteBackFailed));
  EXPECT_EQ(outcome.err, err);
  EXPECT_EQ(readBytes(path),
            c.after == After::ConvertedUnconfirmed ? complemented(content) : content);
  EXPECT_EQ(files.made[FileCall::Cut], 0) << "nothing is ever cut";
}

INSTANTIATE_TEST_SUITE_P(EveryCallEveryReason, WriteBackMatrix, testing::ValuesIn(matrix()),
                         [](const testing::TestParamInfo<MatrixCase>& info) {
                           std::string reason = info.param.reason;
                           std::string name = std::string(nameOf(info.param.call)) +
                                              std::to_string(info.param.nth) + "_";
                           for (char ch : reason)
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

// Unconfirmed storage with a repair record kept says the next start puts the
// file back; without one, that converting again would convert it twice.
TEST_F(WriteBack, UnconfirmedStorageSaysWhatTheNextRunWillDo) {
  const std::string saved = std::getenv("XDG_STATE_HOME");
  writeBytes(dir.file("not-a-folder"), {});
  for (bool recordKept : {true, false}) {
    SCOPED_TRACE(recordKept ? "record kept" : "no record");
    ASSERT_EQ(::setenv("XDG_STATE_HOME", recordKept ? saved.c_str() : dir.file("not-a-folder").c_str(), 1), 0);
    createOriginal(path);
    files = ScriptedFileAccess();
    files.faults = {{FileCall::Sync, 1, EIO}};
    ConversionOutcome outcome = convert(path);
    EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
    std::string err = outcome.err;
    if (!recordKept) {
      ASSERT_EQ(err.rfind("修復記録なし: ", 0), 0u) << err;
      err.erase(0, err.find('\n') + 1);
    }
    EXPECT_EQ(err, expected::writeError("Input/output error") +
                       expected::storageUnconfirmed(recordKept));
    EXPECT_EQ(readBytes(path), complemented(content));
  }
  ASSERT_EQ(::setenv("XDG_STATE_HOME", saved.c_str(), 1), 0);
}

TEST_F(WriteBack, RestoreThatFailsTooSaysUpToWhereTheFileIsConverted) {
  createOriginal(path);
  files.mostPerWrite = 100;
  // The second write fails; so does the first write that puts bytes back.
  files.faults = {{FileCall::Write, 2, ENOSPC}, {FileCall::Write, 3, EIO}};
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, expected::writeError("No space left on device") +
                             expected::restoreFailed("Input/output error", 100));
  Bytes expectedFile = complemented(Bytes(content.begin(), content.begin() + 100));
  expectedFile.insert(expectedFile.end(), content.begin() + 100, content.end());
  EXPECT_EQ(readBytes(path), expectedFile);
}

TEST_F(WriteBack, RestoreIsCertainOnlyOnceSynced) {
  createOriginal(path);
  files.mostPerWrite = 100;
  files.faults = {{FileCall::Write, 3, EIO}, {FileCall::Sync, 1, EIO}};
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, expected::writeError("Input/output error") +
                             expected::restoreFailed("Input/output error", 200));
  EXPECT_EQ(readBytes(path), content) << "the bytes themselves did go back";
}

TEST_F(WriteBack, AddingIsUndoneBySubtracting) {
  for (std::int32_t value : {5, -1, 128, INT32_MIN, INT32_MAX}) {
    createOriginal(path);
    files = ScriptedFileAccess();
    files.mostPerWrite = 64;
    files.faults = {{FileCall::Write, 4, EIO}};
    ConversionOutcome outcome = runConversion(path, Operation::AddSubtract, value, files);
    EXPECT_EQ(outcome.result.failureCode, WriteBackFailed) << value;
    EXPECT_EQ(outcome.err, expected::writeError("Input/output error") + expected::restored());
    EXPECT_EQ(readBytes(path), content) << value;
  }
}

TEST_F(WriteBack, FileSizeLimitIsCheckedBeforeTheFirstByte) {
  createOriginal(path);
  files.sizeLimit = content.size() - 1;
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, expected::writeError("File too large"));
  EXPECT_EQ(files.made[FileCall::Write], 0);
  EXPECT_EQ(readBytes(path), content);

  files = ScriptedFileAccess();
  files.sizeLimit = content.size();
  EXPECT_TRUE(convert(path).result) << "a file exactly at the limit is fine";
}

// A file is sparse when any of it is hole, not only all of it.
TEST_F(WriteBack, SparseFileIsNotWrittenWhereRoomCannotBeReserved) {
  struct Layout {
    const char* name;
    std::vector<off_t> written;  ///< offsets of 64 KiB written among the holes
  };
  const off_t size = 1 << 20, part = 64 * 1024;
  for (const Layout& layout : {Layout{"all hole", {}}, Layout{"hole at the end", {0}},
                               Layout{"hole in the middle", {0, size - part}},
                               Layout{"hole at the start", {size - part}}}) {
    SCOPED_TRACE(layout.name);
    // A file with a hole: the disk holds less than its size.
    ASSERT_EQ(truncate((writeBytes(path, {}), path.c_str()), size), 0);
    Bytes content(static_cast<std::size_t>(size), 0x00);
    for (off_t offset : layout.written) {
      const Bytes data = patternBytes(static_cast<std::size_t>(part), static_cast<unsigned>(offset));
      editInPlace(path, offset, data);
      std::copy(data.begin(), data.end(), content.begin() + offset);
    }
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    if (status.st_blocks * 512 >= status.st_size) GTEST_SKIP() << "this file system makes no holes";
    files = ScriptedFileAccess();
    files.reserveUnsupported = true;
    ConversionOutcome outcome = convert(path);
    EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
    EXPECT_EQ(outcome.err, expected::sparseUnreserved());
    EXPECT_EQ(files.made[FileCall::Write], 0);
    EXPECT_TRUE(readBytes(path) == content);
  }
}

TEST_F(WriteBack, FileWithAllItsRoomIsWrittenWhereNoneCanBeReserved) {
  createOriginal(path);
  files.reserveUnsupported = true;
  ConversionOutcome outcome = convert(path);
  EXPECT_TRUE(outcome.result) << outcome.err;
  EXPECT_EQ(readBytes(path), complemented(content));
}

// ---- Other processes between two calls ----

struct Race {
  const char* name;
  FileCall before;  ///< the other process acts just before this call ...
  int nth;      ///< ... the nth of its kind
  FailureCode code;
  const char* lastPhase;
};

void PrintTo(const Race& race, std::ostream* out) {
  *out << race.name << " (" << nameOf(race.before) << " #" << race.nth << ")";
}

/// Another file renamed onto the path.
class RenamedOnto : public WriteBack, public testing::WithParamInterface<Race> {};

TEST_P(RenamedOnto, NeitherFileIsWritten) {
  const Race& race = GetParam();
  createOriginal(path);
  ASSERT_EQ(link(path.c_str(), dir.file("original").c_str()), 0);
  const Bytes intruder = patternBytes(300, 77);
  writeBytes(dir.file("intruder"), intruder);
  files.before = [&](FileCall call, int nth) {
    if (call == race.before && nth == race.nth) {
      ASSERT_EQ(rename(dir.file("intruder").c_str(), path.c_str()), 0);
    }
  };
  MemoryStateFolder state;
  records = &state;
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, race.code);
  EXPECT_EQ(outcome.out, expected::phasesThrough(race.lastPhase) + expected::fileFailure(race.code));
  EXPECT_EQ(outcome.err, expected::fileReplaced());
  // Found before anything is written: not even a repair record.
  EXPECT_TRUE(state.lasting.empty());
  EXPECT_EQ(readBytes(dir.file("original")), content);
  EXPECT_EQ(readBytes(path), intruder);
}

/// A symbolic link at the path re-pointed to another file.
class LinkRepointed : public WriteBack, public testing::WithParamInterface<Race> {};

TEST_P(LinkRepointed, NeitherTargetIsWritten) {
  const Race& race = GetParam();
  createOriginal(dir.file("first"));
  const Bytes second = patternBytes(300, 78);
  writeBytes(dir.file("second"), second);
  ASSERT_EQ(symlink("first", path.c_str()), 0);
  files.before = [&](FileCall call, int nth) {
    if (call != race.before || nth != race.nth) return;
    ASSERT_EQ(symlink("second", dir.file("new-link").c_str()), 0);
    ASSERT_EQ(rename(dir.file("new-link").c_str(), path.c_str()), 0);
  };
  MemoryStateFolder state;
  records = &state;
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, race.code);
  EXPECT_EQ(outcome.out, expected::phasesThrough(race.lastPhase) + expected::fileFailure(race.code));
  EXPECT_EQ(outcome.err, expected::fileReplaced());
  // Found before anything is written: not even a repair record.
  EXPECT_TRUE(state.lasting.empty());
  EXPECT_EQ(readBytes(dir.file("first")), content);
  EXPECT_EQ(readBytes(dir.file("second")), second);
}

const Race kReplacements[] = {
    {"BeforeLoading", FileCall::OpenForReading, 2, LoadingFailed, "data for temp data area"},
    {"BeforeWriting", FileCall::ReopenForUpdate, 1, WriteBackFailed, "data write"},
};

std::string raceName(const testing::TestParamInfo<Race>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Races, RenamedOnto, testing::ValuesIn(kReplacements), raceName);
INSTANTIATE_TEST_SUITE_P(Races, LinkRepointed, testing::ValuesIn(kReplacements), raceName);

/// Another program edits the file in place or appends to it.
struct Change {
  const char* name;
  FileCall before;
  int nth;
  bool appends;  ///< else: overwrites a few bytes, same size
  FailureCode code;
  const char* lastPhase;
};

void PrintTo(const Change& change, std::ostream* out) {
  *out << change.name << " (" << nameOf(change.before) << " #" << change.nth << ")";
}

class ChangedBySomeoneElse : public WriteBack, public testing::WithParamInterface<Change> {};

TEST_P(ChangedBySomeoneElse, TheirChangeIsKeptAndNothingIsWritten) {
  const Change& change = GetParam();
  createOriginal(path);
  const Bytes edit = {0x01, 0x02, 0x03};
  files.before = [&](FileCall call, int nth) {
    if (call != change.before || nth != change.nth) return;
    if (change.appends)
      append(path, edit);
    else
      editInPlace(path, 10, edit);
  };
  Bytes theirs = content;
  if (change.appends)
    theirs.insert(theirs.end(), edit.begin(), edit.end());
  else
    std::copy(edit.begin(), edit.end(), theirs.begin() + 10);

  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, change.code);
  EXPECT_EQ(outcome.out,
            expected::phasesThrough(change.lastPhase) + expected::fileFailure(change.code));
  EXPECT_EQ(outcome.err, change.code == LoadingFailed ? expected::changedWhileLoading()
                                                         : expected::changedAfterLoading());
  EXPECT_EQ(files.made[FileCall::Write], 0);
  EXPECT_EQ(readBytes(path), theirs);
}

INSTANTIATE_TEST_SUITE_P(
    Races, ChangedBySomeoneElse,
    testing::Values(
        // Between measuring and loading: the load reads their bytes, the marks differ.
        Change{"EditBeforeLoading", FileCall::OpenForReading, 2, false, LoadingFailed,
               "file reopen...OK"},
        // While loading: what was read may be torn; caught at the load's end.
        Change{"EditWhileLoading", FileCall::State, 3, false, LoadingFailed, "file reopen...OK"},
        Change{"AppendWhileLoading", FileCall::State, 3, true, LoadingFailed, "file reopen...OK"},
        // After loading: writing now would undo their change.
        Change{"EditAfterLoading", FileCall::ReopenForUpdate, 1, false, WriteBackFailed, "data write"},
        Change{"AppendAfterLoading", FileCall::ReopenForUpdate, 1, true, WriteBackFailed,
               "data write"}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// ---- Other writers during the write, seen by reading each piece again ----

/// The write-back goes out in pieces of this size.
constexpr std::size_t kPiece = std::size_t{8} << 20;
/// Each piece is read back in this many steps before it is overwritten.
constexpr int kReadBacksPerPiece = static_cast<int>(kPiece / (256 * 1024));

/// The number of the first read-back of piece `piece` (from 1).
constexpr int firstReadBackOf(int piece) { return (piece - 1) * kReadBacksPerPiece + 1; }

/// Sets the file's times back to `times`, as a program that hides its edit does.
void putTimesBack(const std::string& at, const struct stat& times) {
  timespec both[2] = {times.st_atim, times.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, at.c_str(), both, 0), 0);
}

class WriteBackPieces : public WriteBack {
 protected:
  void SetUp() override {
    writeBytes(path, large);
    ageFile(path);
  }
  const Bytes large = patternBytes(2 * kPiece + 12345, 31);
};

// An edit whose times are put back, in a piece not yet written (at its
// start, and in its last bytes, which the last step of its comparison
// reads): the pieces already out go back, nothing more is written, and the
// edit stays.
TEST_F(WriteBackPieces, EditThatKeepsTheTimesIsFoundBeforeItsPieceIsOverwritten) {
  const Bytes edit = {9, 8, 7};
  for (std::size_t at : {kPiece + 100, 2 * kPiece - edit.size()}) {
    writeBytes(path, large);
    ageFile(path);
    files.made.clear();
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    files.before = [&](FileCall call, int nth) {
      if (call != FileCall::ReadBack || nth != firstReadBackOf(2)) return;
      editInPlace(path, static_cast<off_t>(at), edit);
      putTimesBack(path, before);
    };
    ConversionOutcome outcome = convert(path);
    EXPECT_EQ(outcome.result.failureCode, WriteBackFailed) << "edit at " << at;
    EXPECT_EQ(outcome.err, expected::changedWhileWriting("edited") + expected::restored(true))
        << "edit at " << at;
    Bytes theirs = large;
    std::copy(edit.begin(), edit.end(), theirs.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_EQ(readBytes(path), theirs) << "edit at " << at;
    EXPECT_EQ(files.made[FileCall::Write], 2) << "one piece out, then put back; edit at " << at;
  }
}

TEST_F(WriteBackPieces, FileCutShorterDuringTheWriteIsAChange) {
  files.before = [&](FileCall call, int nth) {
    if (call == FileCall::ReadBack && nth == firstReadBackOf(3)) {
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(2 * kPiece + 10)), 0);
    }
  };
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err,
            expected::changedWhileWriting("cut", 2 * kPiece + 10) + expected::restored(true));
  EXPECT_EQ(readBytes(path), Bytes(large.begin(), large.begin() + 2 * kPiece + 10));
}

TEST_F(WriteBackPieces, ReadBackThatFailsMidwayPutsTheWrittenPiecesBack) {
  files.faults = {{FileCall::ReadBack, firstReadBackOf(3), EIO}};
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, expected::readError("Input/output error") + expected::restored());
  EXPECT_EQ(readBytes(path), large);
}

// Bytes appended while the file is written are someone else's: never cut,
// and every piece written is put back, so the file is as it was and theirs.
TEST_F(WriteBackPieces, AppendDuringTheWriteIsKeptAndThePiecesPutBack) {
  const Bytes more = {1, 2, 3, 4};
  for (FileCall during : {FileCall::Sync, FileCall::ReadBack}) {
    SCOPED_TRACE(nameOf(during));
    writeBytes(path, large);
    files = ScriptedFileAccess();
    files.before = [&](FileCall call, int nth) {
      if (call == during && nth == (during == FileCall::Sync ? 1 : firstReadBackOf(2) + 5))
        append(path, more);
    };
    ConversionOutcome outcome = convert(path);
    EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
    EXPECT_EQ(outcome.err, expected::changedWhileWriting("appended") + expected::restored(true));
    Bytes expectedFile = large;
    expectedFile.insert(expectedFile.end(), more.begin(), more.end());
    EXPECT_TRUE(readBytes(path) == expectedFile);
    EXPECT_EQ(files.made[FileCall::Cut], 0);
  }
}

// A file deleted after loading is still open, and could still be written:
// that would convert bytes nobody can reach by the name chosen.
TEST_F(WriteBack, FileDeletedAfterLoadingIsAChangeAndNothingIsMade) {
  createOriginal(path);
  files.before = [&](FileCall call, int) {
    if (call == FileCall::ReopenForUpdate) {
      ASSERT_EQ(unlink(path.c_str()), 0);
    }
  };
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, expected::changedAfterLoading());
  EXPECT_EQ(files.made[FileCall::Write], 0);
  struct stat status;
  EXPECT_NE(stat(path.c_str(), &status), 0) << "nothing was made at the path";
}

// ---- Another program at a moment of the write-back, seen by the looks after
// the record, after each piece and after the final sync ----

/// What the other program does to the file at `path` in `dir`.
enum class Act { Append, Delete, MoveAway, Replace, CutTo150 };

struct Intrusion {
  const char* name;
  FileCall before;  ///< it acts just before this call ...
  int nth;          ///< ... the nth of its kind
  Act act;
  FailureCode code;
  std::string err;
  int writes;  ///< calls that write the file: none, or the ones out and the put-back
};

void PrintTo(const Intrusion& c, std::ostream* out) { *out << c.name; }

class OtherProgramMeanwhile : public WriteBack, public testing::WithParamInterface<Intrusion> {};

// A 300-byte file goes out in three writes of 100 bytes, one piece; its
// State looks are 1 to 3 while loading, 4 before the record, 5 after it, 6
// after the piece and 7 after the sync. Whatever the other program did is
// kept, and the file (wherever it is now) holds nothing converted.
TEST_P(OtherProgramMeanwhile, TheirActIsKeptAndNothingOfOursRemains) {
  const Intrusion& c = GetParam();
  createOriginal(path);
  files.mostPerWrite = 100;
  const Bytes more = {7, 7, 7}, intruder = patternBytes(300, 91);
  int held = ::open(path.c_str(), O_RDONLY);  // reads the file after a deletion too
  ASSERT_GE(held, 0);
  files.before = [&](FileCall call, int nth) {
    if (call != c.before || nth != c.nth) return;
    switch (c.act) {
      case Act::Append: append(path, more); break;
      case Act::Delete: ASSERT_EQ(unlink(path.c_str()), 0); break;
      case Act::MoveAway: ASSERT_EQ(rename(path.c_str(), dir.file("moved").c_str()), 0); break;
      case Act::Replace:
        ASSERT_EQ(rename(path.c_str(), dir.file("moved").c_str()), 0);
        writeBytes(path, intruder);
        break;
      case Act::CutTo150: ASSERT_EQ(truncate(path.c_str(), 150), 0); break;
    }
  };
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, c.code);
  EXPECT_EQ(outcome.out, expected::allPhases() + expected::fileFailure(c.code));
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(files.made[FileCall::Write], c.writes);

  Bytes theirs = content;
  if (c.act == Act::Append) theirs.insert(theirs.end(), more.begin(), more.end());
  if (c.act == Act::CutTo150) theirs.resize(150);
  Bytes now(theirs.size() + 10);
  now.resize(static_cast<std::size_t>(::pread(held, now.data(), now.size(), 0)));
  ::close(held);
  EXPECT_EQ(now, theirs) << "the file that was loaded";
  struct stat status;
  if (c.act == Act::Delete || c.act == Act::MoveAway) {
    EXPECT_NE(stat(path.c_str(), &status), 0) << "nothing was made at the path";
  }
  if (c.act == Act::Replace) {
    EXPECT_EQ(readBytes(path), intruder);
  }
  EXPECT_EQ(files.made[FileCall::Cut], 0);
}

const Intrusion kIntrusions[] = {
    // While the record is synced: the second looks find it, nothing is written.
    {"AppendWhileTheRecordIsSynced", FileCall::State, 5, Act::Append, WriteBackFailed,
     expected::changedAfterLoading(), 0},
    {"DeleteWhileTheRecordIsSynced", FileCall::State, 5, Act::Delete, WriteBackFailed,
     expected::changedAfterLoading(), 0},
    {"ReplaceWhileTheRecordIsSynced", FileCall::State, 5, Act::Replace, WriteBackFailed,
     expected::fileReplaced(), 0},
    // Just before the piece is read back: its bytes are found short, nothing
    // is written over the part they left.
    {"CutBeforeThePieceIsReadBack", FileCall::ReadBack, 1, Act::CutTo150, WriteBackFailed,
     expected::changedAfterLoading(), 0},
    // During the write: three writes out, as many put back (two within a cut).
    {"AppendDuringTheWrite", FileCall::Write, 2, Act::Append, WriteBackFailed,
     expected::changedWhileWriting("appended") + expected::restored(true), 6},
    {"DeleteDuringTheWrite", FileCall::Write, 2, Act::Delete, WriteBackFailed,
     expected::changedWhileWriting("removed") + expected::restored(), 6},
    {"ReplaceDuringTheWrite", FileCall::Write, 2, Act::Replace, WriteBackFailed,
     expected::changedWhileWriting("replaced") + expected::restored(), 6},
    {"MoveAwayDuringTheSync", FileCall::Sync, 1, Act::MoveAway, WriteBackFailed,
     expected::changedWhileWriting("removed") + expected::restored(), 6},
    {"CutAfterTheWrite", FileCall::State, 6, Act::CutTo150, WriteBackFailed,
     expected::changedWhileWriting("cut", 150) + expected::restored(true), 5},
};

INSTANTIATE_TEST_SUITE_P(Moments, OtherProgramMeanwhile, testing::ValuesIn(kIntrusions),
                         [](const testing::TestParamInfo<Intrusion>& info) {
                           return std::string(info.param.name);
                         });

// A file system that stores what is written its own way (compressed, or
// counted only later) reports fewer bytes stored than the file holds, with
// no cut: the file is converted, and the stored bytes are not asked again.
TEST_F(WriteBackPieces, FewerBytesStoredWithoutACutIsNoChange) {
  int looksAfterWriting = 0, readsAfterTheSync = 0;
  files.lookedAt = [&](FileState& state) {
    if (files.made[FileCall::Write] == 0) return;
    ++looksAfterWriting;
    state.stored = state.size / 2;
  };
  files.before = [&](FileCall call, int) {
    if (call == FileCall::ReadBack && files.made[FileCall::Sync] > 0) ++readsAfterTheSync;
  };
  ConversionOutcome outcome = convert(path);
  EXPECT_TRUE(outcome.result) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(readBytes(path) == complemented(large));
  EXPECT_EQ(looksAfterWriting, 4) << "after each of three pieces and after the sync";
  EXPECT_EQ(readsAfterTheSync, 0) << "the file read again for a cut's zeros that were not there";
}

// A write that fails after another program changed a part already written:
// only the bytes that still hold what was written go back, theirs stay, and
// the report says so rather than "as it was".
TEST_F(WriteBack, RestorePutsBackOnlyWhatStillHoldsOurBytes) {
  createOriginal(path);
  files.mostPerWrite = 100;
  const Bytes edit = {0x42, 0x43, 0x44};
  files.faults = {{FileCall::Write, 3, EIO}};
  files.before = [&](FileCall call, int nth) {
    if (call == FileCall::Write && nth == 3) editInPlace(path, 150, edit);
  };
  ConversionOutcome outcome = convert(path);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, expected::writeError("Input/output error") +
                             expected::changedWhileWriting("edited") + expected::restored(true));
  Bytes theirs = content;
  std::copy(edit.begin(), edit.end(), theirs.begin() + 150);
  EXPECT_EQ(readBytes(path), theirs);
}

// Times that moved while the bytes did not (a touch, a copy-up at the open
// for writing) are no change.
TEST_F(WriteBack, TouchWithoutAnEditStillConverts) {
  createOriginal(path);
  files.before = [&](FileCall call, int) {
    if (call == FileCall::ReopenForUpdate) {
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0);
    }
  };
  ConversionOutcome outcome = convert(path);
  EXPECT_TRUE(outcome.result) << outcome.err;
  EXPECT_EQ(readBytes(path), complemented(content));
}

// A page already dirtied through a shared mapping takes further stores
// without any change of the file's times.
TEST_F(WriteBack, EditThroughASharedMappingIsFound) {
  createOriginal(path);
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* mapped = ::mmap(nullptr, content.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(mapped);
  bytes[0] = content[0];  // dirties the page before the first look
  files.before = [&](FileCall call, int) {
    if (call == FileCall::ReopenForUpdate) bytes[200] = static_cast<std::uint8_t>(~content[200]);
  };
  ConversionOutcome outcome = convert(path);
  ::munmap(mapped, content.size());
  ::close(fd);
  EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
  EXPECT_EQ(outcome.err, expected::changedAfterLoading());
  Bytes theirs = content;
  theirs[200] = static_cast<std::uint8_t>(~content[200]);
  EXPECT_EQ(readBytes(path), theirs);
}

// Where times move in whole seconds, a same-size rewrite right after the
// load leaves them as they were; and a file made anew at the same path can
// get the same inode number back. The bytes tell both apart.
TEST(WriteBackCoarseTimes, RewriteWithinOneSecondAndAReusedInodeAreFound) {
  ScratchFileSystem disk("ext2", 16 << 20, {"-I", "128"});
  if (!disk) SKIP_FOR_WANT_OF(disk.whyNot());
  const std::string path = disk.file("data.bin");
  const Bytes content = patternBytes(5000, 3);
  const Bytes other = patternBytes(5000, 4);
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"rewrite", [&] { writeBytes(path, other); }},
      {"made anew", [&] {
         ASSERT_EQ(unlink(path.c_str()), 0);
         writeBytes(path, other);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path, content);
    ScriptedFileAccess files;
    files.before = [&](FileCall call, int) {
      if (call == FileCall::ReopenForUpdate) c.act();
    };
    ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, files);
    EXPECT_EQ(outcome.result.failureCode, WriteBackFailed);
    EXPECT_TRUE(outcome.err == expected::changedAfterLoading() ||
                outcome.err == expected::fileReplaced())
        << outcome.err;
    EXPECT_EQ(readBytes(path), other);
  }
}

TEST_F(WriteBackPieces, FileIsPutBackBeforeAnyReportIsWritten) {
  for (FileCall failing : {FileCall::Write, FileCall::ReadBack}) {
    SCOPED_TRACE(nameOf(failing));
    writeBytes(path, large);
    files = ScriptedFileAccess();
    files.faults = {{failing, failing == FileCall::Write ? 2 : 3, EIO}};
    // An error stream that, at its first byte, notes what the file holds
    // then: a console nobody reads would stop the run right there.
    bool looked = false;
    Bytes seen;
    StreamScript watching;
    watching.before = [&] {
      if (looked) return;
      looked = true;
      seen = readBytes(path);
    };
    LibraryFaultStream err(watching);
    CapturedConsole console;
    ConversionResult result =
        convertFile(path, Operation::Complement, 0, files, Console{console.console().out, err.get()},
                    systemHeap(), platformStateFolder());
    err.close();
    EXPECT_EQ(result.failureCode, WriteBackFailed);
    ASSERT_TRUE(looked);
    EXPECT_EQ(seen, large) << "the report came before the file was whole again";
  }
}

// ---- Changes while loading that the clock can hardly tell ----

/// Waits for the start of the next second unless this one has just begun,
/// so that what follows at once happens within one second.
void waitForTheStartOfASecond() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_nsec < 50000000) return;
  timespec wait = {0, 1000000000 - now.tv_nsec + 20000000};
  while (::nanosleep(&wait, &wait) != 0) {
  }
}

std::int64_t changeSecond(const std::string& at) {
  struct stat status;
  return ::stat(at.c_str(), &status) == 0 ? status.st_ctim.tv_sec : -1;
}

// A same-size edit once every byte is loaded, before the load's last look:
// with its modification time put back, or within the second of the first
// look. Either is a change while loading; the file is not written.
TEST_F(WriteBack, EditWhileLoadingThatTheTimesHardlyShowIsAChange) {
  struct Case {
    const char* name;
    bool timesPutBack;  ///< else: within one second, times as the edit left them
  };
  for (const Case c : {Case{"modification time put back", true}, Case{"within one second", false}}) {
    SCOPED_TRACE(c.name);
    const Bytes edit = {0x55, 0x66};
    Bytes theirs = content;
    std::copy(edit.begin(), edit.end(), theirs.begin() + 150);
    // Another second may begin in between, though hardly ever; then again.
    for (int attempt = 1;; ++attempt) {
      if (c.timesPutBack) {
        createOriginal(path);
      } else {
        waitForTheStartOfASecond();
        writeBytes(path, content);
      }
      struct stat before;
      ASSERT_EQ(stat(path.c_str(), &before), 0);
      std::int64_t firstLookSecond = -1;
      files = ScriptedFileAccess();
      files.afterFirstLook = [&] { firstLookSecond = changeSecond(path); };
      files.before = [&](FileCall call, int nth) {
        if (call != FileCall::State || nth != 3) return;  // the load's last look
        // A tick of a coarse clock, so the edit gets a time of its own.
        timespec tick = {0, 5000000};
        ::nanosleep(&tick, nullptr);
        editInPlace(path, 150, edit);
        if (c.timesPutBack) putTimesBack(path, before);
      };
      ConversionOutcome outcome = convert(path);
      if (!c.timesPutBack && changeSecond(path) != firstLookSecond && attempt < 3) continue;
      if (!c.timesPutBack) {
        EXPECT_EQ(changeSecond(path), firstLookSecond) << "the edit fell into another second";
      }
      EXPECT_EQ(outcome.result.failureCode, LoadingFailed);
      EXPECT_EQ(outcome.out,
                expected::phasesThrough("file reopen...OK") + expected::fileFailure(LoadingFailed));
      EXPECT_EQ(outcome.err, expected::changedWhileLoading());
      EXPECT_EQ(files.made[FileCall::Write], 0);
      EXPECT_EQ(readBytes(path), theirs);
      break;
    }
  }
}

}  // namespace
