// A file that grows between the measuring and the loading pass. The loading
// pass then meets more bytes than it measured; its last request, which may
// start anywhere in the final hundred measured bytes, has to end inside the
// block. The sizes here are no multiples of the request size, so that request
// reaches past the measured length; the sanitizers of the test build catch a
// block without the room for it.
#include <gtest/gtest.h>

#include <cstdio>

#include "conversion/convert_file.h"
#include "tests/support/conversion_run.h"
#include "tests/support/expected_texts.h"
#include "tests/support/scripted_file_access.h"
#include "tests/support/temp_dir.h"

// The conversion reads with the unlocked fread, whose writes the address
// sanitizer does not watch. In this test program that name leads to the
// watched fread, so a read that ends past the block is reported where it
// happens. (One thread reads here; the lock costs nothing.)
extern "C" std::size_t fread_unlocked(void* into, std::size_t size, std::size_t count,
                                      std::FILE* stream) {
  return std::fread(into, size, count, stream);
}

namespace {

/// Grows the file at `path` by `growth` bytes.
void grow(const std::string& path, std::size_t growth) {
  Bytes content = readBytes(path);
  Bytes more = patternBytes(growth, 77);
  content.insert(content.end(), more.begin(), more.end());
  writeBytes(path, content);
}

TEST(ConvertFileGrowth, FileThatGrowsBetweenThePassesIsReport04AndUntouched) {
  TempDir dir;
  std::string path = dir.file("growing.bin");
  for (std::size_t size : {1u, 50u, 99u, 101u, 250u, 999u, 4321u}) {
    for (std::size_t growth : {1u, 99u, 100u, 5000u}) {
      Bytes original = patternBytes(size, static_cast<unsigned>(size));
      writeBytes(path, original);
      ScriptedFileAccess files;
      files.before = [&](FileCall call, int nth) {
        if (call == FileCall::OpenForReading && nth == 2) grow(path, growth);
      };
      ConversionOutcome outcome = runConversion(path, Operation::Complement, 0, files);
      const ConversionResult result = outcome.result;
      const std::string& out = outcome.out;
      const std::string& err = outcome.err;
      std::string which = "size " + std::to_string(size) + " growth " + std::to_string(growth);

      EXPECT_EQ(result.failureCode, 4) << which;
      EXPECT_EQ(out, expected::phasesThrough("file reopen...OK") + expected::fileFailure(4))
          << which;
      EXPECT_EQ(err, expected::changedWhileLoading()) << which;
      EXPECT_EQ(files.made[FileCall::ReopenForUpdate], 0) << which;
      Bytes grown = original;
      Bytes more = patternBytes(growth, 77);
      grown.insert(grown.end(), more.begin(), more.end());
      EXPECT_EQ(readBytes(path), grown) << which;
    }
  }
}

}  // namespace
