// The write-back of a file of several pieces on machines of every size: with
// no helper, one helper, and two that share each next piece in halves. Which
// of them runs depends on the processors there are, so the tests say how
// many there are instead of taking this machine's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "conversion/convert_file.h"
#include "platform/worker_threads.h"
#include "tests/support/conversion_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scripted_file_access.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
/// Three whole pieces of 8 MiB and a short fourth one.
constexpr std::size_t kSize = 24 * kMiB + 4321;

class WriteBackHelpers : public testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override { assumeProcessors(GetParam()); }
  void TearDown() override { assumeProcessors(0); }

  TempDir dir;
  std::string path = dir.file("helpers.bin");
};

std::string processorsName(const testing::TestParamInfo<unsigned>& info) {
  return std::to_string(info.param) + "Processors";
}

/// The first byte from which `got` and `wanted` part; kSize when they agree.
std::size_t firstDifference(const Bytes& got, const Bytes& wanted) {
  if (got.size() != wanted.size()) return std::min(got.size(), wanted.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != wanted[i]) return i;
  return kSize;
}

TEST_P(WriteBackHelpers, EveryPieceIsConvertedWhole) {
  for (auto [operation, value] : {std::pair{Operation::Complement, 0},
                                  std::pair{Operation::AddSubtract, 77}}) {
    const Bytes content = patternBytes(kSize, 21);
    writeBytes(path, content);
    ScriptedFileAccess files;
    ConversionOutcome outcome = runConversion(path, operation, value, files);
    EXPECT_TRUE(outcome.result) << outcome.err;
    EXPECT_EQ(outcome.out, expected::allPhases());
    Bytes wanted = content;
    for (std::uint8_t& byte : wanted)
      byte = static_cast<std::uint8_t>(operation == Operation::Complement ? ~byte : byte + value);
    EXPECT_EQ(firstDifference(readBytes(path), wanted), kSize) << "value " << value;
  }
}

// An edit of another program in either half of the second piece, made once
// the first piece has been compared: whichever helper compares that half
// finds it, and the first piece, written meanwhile, goes back.
TEST_P(WriteBackHelpers, EditInEitherHalfOfAPieceIsFound) {
  for (std::size_t at : {8 * kMiB + 3, 12 * kMiB + 3, 16 * kMiB - 1}) {
    const Bytes content = patternBytes(kSize, 22);
    writeBytes(path, content);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    Bytes theirs = content;
    theirs[at] = static_cast<std::uint8_t>(content[at] ^ 0x5A);
    ScriptedFileAccess files;
    files.before = [&](FileCall call, int nth) {
      if (call != FileCall::ReadBack || nth != 1) return;
      int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, &theirs[at], 1, static_cast<off_t>(at)), 1);
      ::close(fd);
      // The times put back, so only the bytes themselves tell.
      timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, files);
    EXPECT_EQ(outcome.result.failureCode, WriteBackFailed) << "edit at " << at;
    EXPECT_EQ(outcome.err, expected::changedWhileWriting("edited") + expected::restored(true))
        << "edit at " << at;
    EXPECT_EQ(firstDifference(readBytes(path), theirs), kSize) << "edit at " << at;
    files.before = nullptr;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, WriteBackHelpers, testing::Values(1u, 2u, 3u, 8u),
                         processorsName);

}  // namespace
