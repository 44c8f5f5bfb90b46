// How byteturn uses its files, seen from underneath by the fault shim: every
// read of the file, the result of the written file's close, a reservation the
// disk refuses, and signals that arrive while the file is being written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

class ProgramStreamUse : public testing::Test {
 protected:
  RunResult run(const std::string& answers, std::vector<std::string> settings,
                const std::string& folder = "") {
    RunOptions options;
    options.workingDirectory = folder.empty() ? dir.path() : folder;
    options.environment = std::move(settings);
    options.environment.push_back(std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM);
    return runProgram(BYTETURN_PLAIN_BINARY, answers, options);
  }

  TempDir dir;
  std::string path = dir.file("data.bin");
};

/// The reads of the file a converting run is expected to make: each as much
/// as the stream's buffer takes, until one meets the end. The measuring pass
/// reads into that buffer; the loading pass straight into the block, whose
/// room (the file and 200 spare bytes) its last reads ask no more than.
std::string expectedReads(std::size_t size) {
  const std::size_t buffer = 256 * 1024;
  std::ostringstream log;
  for (std::size_t at = 0;;) {
    const std::size_t got = std::min(buffer, size - at);
    log << "1 " << buffer << " " << got << "\n";
    if (got == 0) break;
    at += got;
  }
  for (std::size_t at = 0;;) {
    const std::size_t asked = std::min(buffer, size + 200 - at);
    const std::size_t got = std::min(asked, size - at);
    log << "2 " << asked << " " << got << "\n";
    if (got == 0) break;
    at += got;
  }
  return log.str();
}

TEST_F(ProgramStreamUse, EveryReadOfTheFileIsAsLargeAsTheBuffer) {
  for (std::size_t size : {0u, 1u, 99u, 100u, 101u, 250u, 1000u, 262144u, 300007u, 1048777u}) {
    std::string log = dir.file("reads-" + std::to_string(size));
    Bytes content = patternBytes(size, static_cast<unsigned>(size));
    writeBytes(path, content);
    RunResult result = run("0\ndata.bin\n", {"SHIM_READ_LOG=" + log});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::ifstream in(log);
    std::string reads((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(reads, expectedReads(size)) << "size " << size;
    EXPECT_EQ(readBytes(path), complemented(content)) << "size " << size;
  }
}

// Every file call cut short by a signal is made again inside the platform:
// the run neither fails nor says anything of it, and the file converts.
TEST_F(ProgramStreamUse, EveryFileCallCutShortBySignalIsMadeAgain) {
  for (std::size_t size : {0u, 1u, 300u, 300007u}) {
    Bytes content = patternBytes(size, static_cast<unsigned>(size));
    writeBytes(path, content);
    RunResult result = run("0\ndata.bin\n", {"SHIM_INTERRUPT=1"});
    EXPECT_EQ(result.exitStatus, 0) << "size " << size << ": " << result.err;
    EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "data write") + expected::completion());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readBytes(path), complemented(content)) << "size " << size;
  }
}

// The repair record is waited for on the disk where the file would outlast a
// power cut, and only there: a file kept in memory only is gone at one, so
// its record need only outlast the run. The file itself is synced either way.
TEST_F(ProgramStreamUse, RecordIsSyncedWhereTheFileOutlastsAPowerCut) {
  TempDir state;
  if (keptInMemoryOnly(dir.path()) || keptInMemoryOnly(state.path()))
    GTEST_SKIP() << "/tmp is kept in memory only here";
  if (!keptInMemoryOnly("/dev/shm")) GTEST_SKIP() << "/dev/shm is not kept in memory here";
  TempDir memory("/dev/shm");
  const std::string records = state.path() + "/byteturn/";
  ASSERT_EQ(mkdir(records.c_str(), 0700), 0);
  for (const auto& [folder, recordSynced] : {std::pair{dir.path(), true}, {memory.path(), false}}) {
    const std::string log = dir.file("syncs-" + std::to_string(recordSynced));
    writeBytes(folder + "/data.bin", patternBytes(5000));
    RunResult result = run("0\ndata.bin\n",
                           {"SHIM_SYNC_LOG=" + log, "XDG_STATE_HOME=" + state.path()}, folder);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readBytes(folder + "/data.bin"), complemented(patternBytes(5000)));
    const std::string syncs = readText(log);
    EXPECT_EQ(syncs.find(records) != std::string::npos, recordSynced) << folder << ":\n" << syncs;
    EXPECT_EQ(syncs.find(state.path() + "/byteturn\n") != std::string::npos, recordSynced)
        << "the folder, for the record's name and its removal\n" << syncs;
    EXPECT_NE(syncs.find(folder + "/data.bin\n"), std::string::npos) << syncs;
  }
}

TEST_F(ProgramStreamUse, FailingCloseOfTheWrittenFileIsReport05WithItsCause) {
  writeBytes(path, patternBytes(1000));
  RunResult result = run("0\ndata.bin\n", {"SHIM_CLOSE_ERROR=1"});
  EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "data write") + expected::fileFailure(5));
  EXPECT_EQ(result.out.find("正常終了"), std::string::npos);
  // The repair record is kept: the next start puts the file back as it was.
  EXPECT_EQ(result.err,
            expected::writeError("Input/output error") + expected::storageUnconfirmed(true));
  EXPECT_EQ(result.exitStatus, 5);
}

// The same as a full disk, without a small file system to mount: room must
// be reserved wherever the file has a hole before its end, also where the
// file system cannot say where the holes are and only the stored bytes tell
// (SHIM_NO_HOLES). Where no room can be reserved at all, a sparse file is
// not written.
TEST_F(ProgramStreamUse, RefusedReservationIsReport05BeforeAnyByteIsOverwritten) {
  struct Layout {
    const char* name;
    std::vector<off_t> written;  ///< offsets of 1000 bytes written among the holes
  };
  const off_t size = 64 * 1024, part = 1000;
  const Layout layouts[] = {{"hole at the end", {0}},
                            {"hole in the middle", {0, size - part}},
                            {"hole at the start", {size - part}},
                            {"all hole", {}}};
  struct Refusal {
    const char* fallocateError;
    std::string err;
  };
  const Refusal refusals[] = {{"28", expected::writeError("No space left on device")},
                              {"95", expected::sparseUnreserved()}};
  for (const Layout& layout : layouts)
    for (const Refusal& refusal : refusals)
      for (bool holesShown : {true, false}) {
        SCOPED_TRACE(testing::Message() << layout.name << ", fallocate error "
                                        << refusal.fallocateError
                                        << (holesShown ? "" : ", holes not shown"));
        Bytes content(static_cast<std::size_t>(size), 0);
        for (off_t offset : layout.written) {
          Bytes data = patternBytes(part, static_cast<unsigned>(offset) + 1);
          std::copy(data.begin(), data.end(), content.begin() + offset);
        }
        writeBytes(path, {});
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (off_t offset : layout.written)
          ASSERT_EQ(pwrite(fd, content.data() + offset, part, offset), part);
        close(fd);
        std::vector<std::string> shim = {std::string("SHIM_FALLOCATE_ERROR=") +
                                         refusal.fallocateError};
        if (!holesShown) shim.push_back("SHIM_NO_HOLES=1");
        RunResult result = run("0\ndata.bin\n", shim);
        EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "data write") + expected::fileFailure(5));
        EXPECT_EQ(result.err, refusal.err);
        EXPECT_EQ(result.exitStatus, 5);
        EXPECT_EQ(readBytes(path), content);
      }
}

// A file whose every byte is on the disk already has its room: nothing is
// reserved, so a file system that would refuse does not stop it.
TEST_F(ProgramStreamUse, FileWithoutHolesNeedsNoReservation) {
  Bytes content = patternBytes(1000);
  writeBytes(path, content);
  RunResult result = run("0\ndata.bin\n", {"SHIM_FALLOCATE_ERROR=28"});  // ENOSPC
  EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "data write") + expected::completion());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readBytes(path), complemented(content));
}

// Each signal is sent just as the first bytes go to the file: the file is
// still written whole, and the signal takes its effect afterwards, before
// any completion line.
TEST_F(ProgramStreamUse, SignalDuringTheWriteWaitsUntilTheFileIsWhole) {
  struct Case {
    int signal;
    const char* name;
  };
  for (Case c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"},
                 Case{SIGQUIT, "SIGQUIT"}}) {
    Bytes content = patternBytes(300007, static_cast<unsigned>(c.signal));
    writeBytes(path, content);
    RunResult result =
        run("0\ndata.bin\n", {"SHIM_SIGNAL_ON_WRITE=" + std::to_string(c.signal)});
    EXPECT_EQ(result.signal, c.signal) << c.name << ": exit status " << result.exitStatus;
    EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "data write")) << c.name;
    EXPECT_EQ(result.err, expected::convertedBeforeEnding()) << c.name;
    EXPECT_EQ(readBytes(path), complemented(content)) << c.name;
  }
}

// Where the write fails under a held signal, the last line says the file was
// put back, and nothing claims it converted.
TEST_F(ProgramStreamUse, SignalDuringAWriteThatFailsEndsWithWhatWasPutBack) {
  Bytes content = patternBytes(300007, 5);
  writeBytes(path, content);
  RunResult result = run("0\ndata.bin\n", {"SHIM_SIGNAL_ON_WRITE=" + std::to_string(SIGINT),
                                            "SHIM_WRITE_MOST=100000", "SHIM_PWRITE_FAIL=2:5"});
  EXPECT_EQ(result.signal, SIGINT) << "exit status " << result.exitStatus;
  EXPECT_EQ(result.out, expected::complementRunThrough("data.bin", "data write") +
                            expected::fileFailure(5));
  EXPECT_EQ(result.err, expected::writeError("Input/output error") + expected::restored());
  EXPECT_EQ(readBytes(path), content);
}

}  // namespace
