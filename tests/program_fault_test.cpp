// byteturn under the faults a user's machine can throw at it: paths that are
// no files, failing reads and writes, a file changing under it, interrupts,
// too little memory, and files past the 32-bit sizes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>


#include "tests/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/roomy_place.h"
#include "tests/support/scratch_file_system.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

class ProgramFault : public testing::Test {
 protected:
  RunResult run(const std::string& binary, const std::string& answers, RunOptions options = {}) {
    options.workingDirectory = dir.path();
    return runProgram(binary, answers, options);
  }
  static RunOptions withShim(std::vector<std::string> settings) {
    RunOptions options;
    options.environment = std::move(settings);
    options.environment.push_back(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM);
    return options;
  }
  TempDir dir;
};

TEST_F(ProgramFault, DirectoryIsReport03WithNoPhaseLine) {
  mkdir(dir.file("folder").c_str(), 0700);
  RunResult result = run(BYTETURN_UTF8_BINARY, "0\nfolder\n");
  EXPECT_EQ(result.out, expected::transcriptUntilDialog(0) + "folder\n\n" + expected::fileFailure(3));
  EXPECT_EQ(result.err, expected::openError("Is a directory"));
  EXPECT_EQ(result.exitStatus, 3);
}

TEST_F(ProgramFault, FifoIsReport03WithoutWaiting) {
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  RunResult result = run(BYTETURN_UTF8_BINARY, "0\npipe\n", options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.out, expected::transcriptUntilDialog(0) + "pipe\n\n" + expected::fileFailure(3));
  EXPECT_EQ(result.err, expected::openError("通常のファイルではありません"));
  EXPECT_EQ(result.exitStatus, 3);
}

TEST_F(ProgramFault, ReadErrorWhileLoadingIsReport04AndTheFileIsUntouched) {
  Bytes content = patternBytes(1000);
  writeBytes(dir.file("data.bin"), content);
  RunResult result = run(BYTETURN_PLAIN_BINARY, "0\ndata.bin\n",
                         withShim({"SHIM_READ_ERROR_ON=2", "SHIM_READ_ERROR_AFTER=500"}));
  EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "file reopen...OK") + expected::fileFailure(4));
  EXPECT_EQ(result.err, "読み出しエラー: Input/output error\n");
  EXPECT_EQ(result.exitStatus, 4);
  EXPECT_EQ(readBytes(dir.file("data.bin")), content);
}

TEST_F(ProgramFault, FileThatChangesBetweenPassesIsReport04AndNeverCut) {
  for (int newSize : {1350, 1000 - 37}) {
    std::string path = dir.file("moving.bin");
    writeBytes(path, patternBytes(1000));
    RunResult result = run(BYTETURN_PLAIN_BINARY, "0\nmoving.bin\n",
                           withShim({"SHIM_RESIZE_PATH=" + path,
                                     "SHIM_RESIZE_TO=" + std::to_string(newSize)}));
    EXPECT_EQ(result.out, expected::complementRunThrough("moving.bin", "file reopen...OK") + expected::fileFailure(4));
    EXPECT_EQ(result.err, expected::changedWhileLoading());
    EXPECT_EQ(result.exitStatus, 4);
    Bytes changed = patternBytes(1000);
    changed.resize(static_cast<std::size_t>(newSize));  // what the resize left
    EXPECT_EQ(readBytes(path), changed) << newSize;
  }
}

TEST_F(ProgramFault, FailingWriteIsReport05WithoutCompletion) {
  writeBytes(dir.file("data.bin"), patternBytes(1000));
  RunResult result =
      run(BYTETURN_PLAIN_BINARY, "0\ndata.bin\n", withShim({"SHIM_WRITE_ERROR=1"}));
  EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "data write") + expected::fileFailure(5));
  EXPECT_EQ(result.err, "書き込みエラー: Input/output error\n");
  EXPECT_EQ(result.exitStatus, 5);
}

// Room is reserved wherever the file has a hole before its end: all of it,
// its tail, or a stretch between written parts; also where the file system
// cannot say where the holes are, and only the stored bytes tell.
TEST_F(ProgramFault, FullDiskIsReport05BeforeAnyByteIsOverwritten) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  struct Holes {
    const char* name;
    std::vector<std::uint64_t> written;  ///< offsets of 64 KiB written among the holes
  };
  const std::uint64_t size = 4 * kMiB, part = 64 * 1024;
  for (bool showsHoles : {true, false})
  for (const Holes& holes : {Holes{"all hole", {}}, Holes{"hole at the end", {0}},
                             Holes{"hole in the middle", {0, size - part}}}) {
    SCOPED_TRACE(std::string(holes.name) + (showsHoles ? "" : ", holes not shown"));
    std::string mountPoint = dir.file("small");
    mkdir(mountPoint.c_str(), 0700);
    ASSERT_EQ(mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
    // A sparse file takes no room until it is written over.
    std::string path = mountPoint + "/sparse.bin";
    makeSparseFile(path, size);
    Bytes content(size, 0);
    {
      std::FILE* file = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      for (std::uint64_t offset : holes.written) {
        Bytes data = patternBytes(part, static_cast<unsigned>(offset));
        std::copy(data.begin(), data.end(), content.begin() + static_cast<long>(offset));
        std::fseek(file, static_cast<long>(offset), SEEK_SET);
        std::fwrite(data.data(), 1, data.size(), file);
      }
      ASSERT_EQ(std::fclose(file), 0);
    }
    RunOptions options = showsHoles ? RunOptions() : withShim({"SHIM_NO_HOLES=1"});
    options.workingDirectory = mountPoint;
    RunResult result = runProgram(showsHoles ? BYTETURN_UTF8_BINARY : BYTETURN_PLAIN_BINARY,
                                  "0\nsparse.bin\n", options);
    bool untouched = readBytes(path) == content;
    umount(mountPoint.c_str());
    EXPECT_EQ(result.out, expected::complementRunThrough("sparse.bin", "data write") + expected::fileFailure(5));
    EXPECT_EQ(result.err, "書き込みエラー: No space left on device\n");
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_TRUE(untouched);
  }
}

// The disk takes each write in parts of 1 MiB, so the write-back of 24 MiB
// and a bit makes 25 writes; the listed ones fail. A restore follows from
// the last byte written back toward the start, in pieces of 8 MiB.
TEST_F(ProgramFault, ShortWritesAndFailingRestoresOnAFileOfManyPieces) {
  struct Case {
    const char* name;
    const char* failing;  ///< SHIM_PWRITE_FAIL
    int exitStatus;
    std::string err;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> converted;  ///< [from, to) afterwards
  };
  const std::uint64_t size = 24 * kMiB + 12345;
  const std::string full = expected::writeError("No space left on device");
  const Case cases[] = {
      {"every part taken", "", 0, "", {{0, size}}},
      {"write 12 fails", "12:28", 5, full + expected::restored(), {}},
      {"write 25 fails", "25:28", 5, full + expected::restored(), {}},
      // 19 MiB went out; 11 to 19 MiB go back, then two parts of 3 to 11 MiB.
      {"write 20 fails, then restore write 31", "20:28,31:5", 5,
       full + expected::restoreFailed("Input/output error", 11 * kMiB),
       {{0, 3 * kMiB}, {5 * kMiB, 11 * kMiB}}},
  };
  const Bytes content = patternBytes(size, 3);
  std::string path = dir.file("pieces.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path, content);
    RunResult result =
        run(BYTETURN_PLAIN_BINARY, "0\npieces.bin\n",
            withShim({"SHIM_WRITE_MOST=" + std::to_string(kMiB),
                      std::string("SHIM_PWRITE_FAIL=") + c.failing}));
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, expected::complementRunThrough("pieces.bin", "data write") +
                              (c.exitStatus == 0 ? expected::completion() : expected::fileFailure(5)));
    EXPECT_EQ(result.err, c.err);
    Bytes wanted = content;
    for (auto [from, to] : c.converted)
      for (std::uint64_t i = from; i < to; ++i) wanted[i] = static_cast<std::uint8_t>(~wanted[i]);
    Bytes got = readBytes(path);
    ASSERT_EQ(got.size(), wanted.size());
    auto mismatch = std::mismatch(got.begin(), got.end(), wanted.begin()).first;
    EXPECT_TRUE(mismatch == got.end()) << "first wrong byte at " << (mismatch - got.begin());
  }
}

TEST_F(ProgramFault, InterruptDuringTheWriteWaitsUntilTheFileIsWhole) {
  const std::uint64_t size = 512 * kMiB;
  std::string place = placeWithRoomFor(size);
  if (place.empty()) GTEST_SKIP() << noRoomFor(size);
  TempDir largeDir(place);
  std::string path = largeDir.file("large.bin");
  makeSparseFile(path, size);
  RunOptions options;
  options.workingDirectory = largeDir.path();
  ProgramRun run(BYTETURN_PLAIN_BINARY, "0\nlarge.bin\n", options);
  ASSERT_TRUE(run.waitForOutput("data write\n", std::chrono::seconds(120)));
  run.sendSignal(SIGINT);
  RunResult result = run.finish();
  EXPECT_EQ(result.signal, SIGINT) << "exit status " << result.exitStatus;
  EXPECT_EQ(result.out.find("正常終了"), std::string::npos);
  EXPECT_TRUE(allBytesAre(path, 0xFF, size));
}

/// Waits until a file `path` exists, for as long as a busy machine may need.
bool appears(const std::string& path) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// One run per file: a second byteturn started on the file while the first
// measures it or writes it is refused before it reads a byte (03, the lock
// as the cause), whatever its state folder, and the first converts it whole.
TEST_F(ProgramFault, SecondRunOnTheSameFileIsRefusedWithNothingWritten) {
  const Bytes content = patternBytes(3 * kMiB + 5, 4);
  for (const char* moment : {"read", "write"}) {
    SCOPED_TRACE(std::string("the first run held at its first ") + moment);
    std::string path = dir.file("shared.bin"), pause = dir.file("pause");
    writeBytes(path, content);
    std::filesystem::remove(pause);
    std::filesystem::remove(pause + ".reached");
    RunOptions held = withShim({"SHIM_PAUSE_FILE=" + pause, std::string("SHIM_PAUSE_AT=") + moment});
    held.workingDirectory = dir.path();
    ProgramRun first(BYTETURN_PLAIN_BINARY, "0\nshared.bin\n", held);
    ASSERT_TRUE(appears(pause + ".reached"));

    RunResult second = run(BYTETURN_UTF8_BINARY, "0\nshared.bin\n");
    EXPECT_EQ(second.out, expected::transcriptUntilDialog(0) + "shared.bin\n\n" + expected::fileFailure(3));
    EXPECT_EQ(second.err, expected::openError(expected::heldByAnotherRun()));
    EXPECT_EQ(second.exitStatus, 3);
    EXPECT_EQ(readBytes(path), content) << "the second run wrote";

    writeBytes(pause, {});
    RunResult firstResult = first.finish();
    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.err;
    EXPECT_EQ(firstResult.err, "");
    EXPECT_EQ(readBytes(path), complemented(content));
    // Let go with the run: the next one converts.
    EXPECT_EQ(run(BYTETURN_PLAIN_BINARY, "0\nshared.bin\n").exitStatus, 0);
    EXPECT_EQ(readBytes(path), content);
  }
}

// A setuid or setgid copy would let anyone convert what its owner may
// write: it refuses to start, whatever it is asked.
TEST_F(ProgramFault, SetuidOrSetgidCopyRefusesToRun) {
  if (geteuid() != 0) SKIP_FOR_WANT_OF("giving a copy of the program to another user needs root");
  writeBytes(dir.file("data.bin"), patternBytes(100));
  struct Copy {
    const char* name;
    mode_t mode;
  };
  for (const Copy& copy : {Copy{"setuid", 04755}, Copy{"setgid", 02755}}) {
    SCOPED_TRACE(copy.name);
    std::string program = dir.file(std::string("byteturn-") + copy.name);
    std::filesystem::copy_file(BYTETURN_PLAIN_BINARY, program,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(chown(program.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(program.c_str(), copy.mode), 0);
    for (std::vector<std::string> arguments : {std::vector<std::string>{},
                                               std::vector<std::string>{"--version"}}) {
      RunOptions options;
      options.arguments = arguments;
      RunResult result = run(program, "0\ndata.bin\n", options);
      EXPECT_EQ(result.exitStatus, 77);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, expected::otherUsersRights());
    }
    EXPECT_EQ(readBytes(dir.file("data.bin")), patternBytes(100));
  }
  // The same program with its own user's rights runs.
  EXPECT_EQ(run(BYTETURN_PLAIN_BINARY, "0\ndata.bin\n").exitStatus, 0);
}

TEST_F(ProgramFault, MemoryThatCannotBeHadIsStatus6AndTheFileIsUntouched) {
  std::string path = dir.file("big.bin");
  makeSparseFile(path, 512 * kMiB);
  RunOptions options;
  options.addressSpaceLimit = 256 * kMiB;
  RunResult result = run(BYTETURN_PLAIN_BINARY, "0\nbig.bin\n", options);
  EXPECT_EQ(result.out, expected::complementRunThrough("big.bin", "temp data secure"));
  EXPECT_EQ(result.err, expected::memoryUnavailable());
  EXPECT_EQ(result.exitStatus, 6);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_blocks, 0) << "the sparse file was written to";
  EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), 512 * kMiB);
}

// The limit that counts is the soft one: a hard limit above the file allows
// nothing, and the signal the kernel sends at the soft one must never come.
TEST_F(ProgramFault, FileSizeLimitBelowTheFileIsReport05AndTheFileIsUntouched) {
  Bytes content = patternBytes(3 * kMiB);
  struct Hard {
    const char* name;
    long long limit;
  };
  for (const Hard& hard : {Hard{"hard limit the same", 0}, Hard{"hard limit above the file", 64 * kMiB},
                           Hard{"no hard limit", -1}}) {
    SCOPED_TRACE(hard.name);
    writeBytes(dir.file("data.bin"), content);
    RunOptions options;
    options.fileSizeLimit = 1 * kMiB;
    options.fileSizeHardLimit = hard.limit;
    RunResult result = run(BYTETURN_UTF8_BINARY, "0\ndata.bin\n", options);
    EXPECT_EQ(result.signal, 0) << "ended by a signal instead of reporting";
    EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "data write") + expected::fileFailure(5));
    EXPECT_EQ(result.err, expected::writeError("File too large"));
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_EQ(readBytes(dir.file("data.bin")), content);

    options.fileSizeLimit = 3 * kMiB;  // exactly the file: nothing passes the limit
    result = run(BYTETURN_UTF8_BINARY, "0\ndata.bin\n", options);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readBytes(dir.file("data.bin")), complemented(content));
  }
}

// Wherever the address space runs out, the run ends in the memory report or
// converts the file: never an uncaught exception or a half-written file.
TEST_F(ProgramFault, EveryTightAddressSpaceEndsInTheMemoryReportOrAConversion) {
  const std::uint64_t size = 16 * kMiB;
  std::string path = dir.file("data.bin");
  makeSparseFile(path, size);
  auto runWithin = [&](long long limit) {
    RunOptions options;
    options.addressSpaceLimit = limit;
    return run(BYTETURN_PLAIN_BINARY, "0\ndata.bin\n", options);
  };
  // The smallest space in which it converts, to within 64 KiB.
  long long low = 0, high = 256 * kMiB;
  ASSERT_EQ(runWithin(high).exitStatus, 0);
  makeSparseFile(path, size);
  while (high - low > 64 * 1024) {
    long long middle = (low + high) / 2;
    (runWithin(middle).exitStatus == 0 ? high : low) = middle;
    makeSparseFile(path, size);
  }
  // Just below it the image cannot be had, and once it is had nothing else
  // may fail for want of memory: a stream whose buffer cannot be had reads
  // through the library's own.
  int reports = 0;
  for (long long limit = high - 512 * 1024; limit < high + 64 * 1024; limit += 16 * 1024) {
    RunResult result = runWithin(limit);
    std::string at = "limit " + std::to_string(limit);
    ASSERT_EQ(result.signal, 0) << at << ": " << result.err;
    if (result.exitStatus == 0) {
      EXPECT_TRUE(allBytesAre(path, 0xFF, size)) << at;
      makeSparseFile(path, size);
      continue;
    }
    ++reports;
    EXPECT_EQ(result.exitStatus, 6) << at << ": " << result.err;
    EXPECT_EQ(result.err, expected::memoryUnavailable()) << at;
    EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "temp data secure")) << at;
    EXPECT_TRUE(allBytesAre(path, 0x00, size)) << at;
  }
  EXPECT_GT(reports, 0);
}

// From the smallest address space in which the program can be loaded at
// all up to one that holds everything: the memory report before the banner
// or a conversion, never an abort for an exception that could not be thrown.
TEST_F(ProgramFault, EveryAddressSpaceFromStartUpOnEndsCleanly) {
  std::string path = dir.file("small.bin");
  writeBytes(path, {0x0F});
  auto runWithin = [&](long long limit) {
    RunOptions options;
    options.addressSpaceLimit = limit;
    return run(BYTETURN_PLAIN_BINARY, "0\nsmall.bin\n", options);
  };
  // The smallest space the loader can map the program in, to within 8 KiB.
  long long low = 0, high = 64 * kMiB;
  ASSERT_NE(runWithin(high).exitStatus, 127);
  writeBytes(path, {0x0F});
  while (high - low > 8 * 1024) {
    long long middle = (low + high) / 2;
    (runWithin(middle).exitStatus != 127 ? high : low) = middle;
    writeBytes(path, {0x0F});
  }
  // Every first request of the program fails just above it.
  int loaded = 0, reports = 0;
  for (long long limit = high - 16 * 1024; limit <= high + 1024 * 1024; limit += 8 * 1024) {
    RunResult result = runWithin(limit);
    std::string at = "limit " + std::to_string(limit);
    ASSERT_EQ(result.signal, 0) << at << ": " << result.err;
    ASSERT_EQ(result.err.find("terminate called"), std::string::npos) << at;
    if (result.exitStatus == 127) {
      // The system's loader ends it so when it has no room for the libraries
      // or its own tables: none of the program has run.
      EXPECT_EQ(result.out, "") << at;
      continue;
    }
    ++loaded;
    if (result.exitStatus == 6) {
      ++reports;
      EXPECT_EQ(result.err, expected::memoryUnavailable()) << at;
      EXPECT_EQ(readBytes(path), Bytes{0x0F}) << at;
      continue;
    }
    ASSERT_EQ(result.exitStatus, 0) << at << ": " << result.err;
    EXPECT_EQ(readBytes(path), Bytes{0xF0}) << at;
    writeBytes(path, {0x0F});
  }
  EXPECT_GT(loaded, 0) << "never even loaded";
  EXPECT_GT(reports, 0) << "no limit between loading and converting was tried";
}

TEST_F(ProgramFault, PipedRunOfALargeFilePrintsNoProgress) {
  std::string place = placeWithRoomFor(512 * kMiB);
  if (place.empty()) GTEST_SKIP() << noRoomFor(512 * kMiB);
  TempDir memoryDir(place);
  makeSparseFile(memoryDir.file("large.bin"), 512 * kMiB);
  RunOptions options;
  options.workingDirectory = memoryDir.path();
  RunResult result = runProgram(BYTETURN_PLAIN_BINARY, "0\nlarge.bin\n", options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, expected::complementRunThrough("large.bin", "data write") + expected::completion());
  EXPECT_EQ(result.err, "");
}

TEST_F(ProgramFault, FilesOf2GiBAndMoreConvert) {
  const std::uint64_t size = (std::uint64_t{1} << 31) + 333;
  std::string place = placeWithRoomFor(size);
  if (place.empty()) GTEST_SKIP() << noRoomFor(size);
  TempDir memoryDir(place);
  std::string path = memoryDir.file("huge.bin");
  makeSparseFile(path, size);
  RunOptions options;
  options.workingDirectory = memoryDir.path();
  options.timeout = std::chrono::seconds(240);
  RunResult result = runProgram(BYTETURN_PLAIN_BINARY, "0\nhuge.bin\n", options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, expected::complementRunThrough("huge.bin", "data write") + expected::completion());
  EXPECT_TRUE(allBytesAre(path, 0xFF, size));
}

}  // namespace
