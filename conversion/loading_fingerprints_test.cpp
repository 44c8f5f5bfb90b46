#include "conversion/loading_fingerprints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "conversion/sector_fingerprint.h"
#include "tests/support/temp_dir.h"

namespace {

// Each sector's own fingerprint, computed on its own.
std::vector<std::uint32_t> eachSectorsOwn(const Bytes& data) {
  std::vector<std::uint32_t> fingerprints;
  for (std::size_t at = 0; at < data.size(); at += kSectorSize)
    fingerprints.push_back(
        sectorFingerprint(data.data() + at, std::min(kSectorSize, data.size() - at)));
  return fingerprints;
}

struct LoadingCase {
  std::size_t length;
  std::size_t step;  ///< bytes that come in at a time, as the loading's reads give them
};

// The block is filled step by step, as the loading fills it, from bytes it
// did not hold before; whatever the steps, each sector ends with the
// fingerprint of its loaded bytes, the short last one included, and none is
// taken from bytes that were not yet in.
TEST(LoadingFingerprints, EverySectorAsLoadedWhateverTheSteps) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const LoadingCase cases[] = {
      {0, 100},           {1, 100},         {kSectorSize - 1, 100}, {kSectorSize, 100},
      {kSectorSize + 1, 100}, {20 * kMiB + 77, 100}, {20 * kMiB + 77, kMiB + 3},
      {33 * kMiB, 9 * kMiB}, {17 * kMiB + 511, 17 * kMiB + 511}, {40 * kMiB + 1, 8 * kMiB},
  };
  for (const LoadingCase& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length) + ", steps of " + std::to_string(c.step));
    const Bytes file = patternBytes(c.length, static_cast<unsigned>(c.length + c.step));
    Bytes block(c.length, 0xA5);
    LoadingFingerprints fingerprints;
    ASSERT_TRUE(fingerprints.begin(block.data(), c.length));
    std::size_t loaded = 0;
    while (loaded < c.length) {
      std::size_t count = std::min(c.step, c.length - loaded);
      std::memcpy(block.data() + loaded, file.data() + loaded, count);
      loaded += count;
      fingerprints.loadedUpTo(loaded);
      // Time for a thread handed sectors to take them before more come in,
      // so one that took bytes not yet in would show.
      if (c.step >= kMiB) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fingerprints.finish(loaded), eachSectorsOwn(file));
  }
}

// A file found shorter than measured ends the loading early: the sectors are
// those of the bytes that came.
TEST(LoadingFingerprints, LoadingThatEndsEarlyGivesTheSectorsOfWhatCame) {
  constexpr std::size_t kMeasured = std::size_t{24} << 20;
  const std::size_t came = (std::size_t{18} << 20) + 300;
  const Bytes file = patternBytes(came, 5);
  Bytes block(kMeasured, 0);
  LoadingFingerprints fingerprints;
  ASSERT_TRUE(fingerprints.begin(block.data(), kMeasured));
  for (std::size_t loaded = 0; loaded < came;) {
    std::size_t count = std::min<std::size_t>(std::size_t{1} << 20, came - loaded);
    std::memcpy(block.data() + loaded, file.data() + loaded, count);
    loaded += count;
    fingerprints.loadedUpTo(loaded);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(fingerprints.finish(came), eachSectorsOwn(file));
}

}  // namespace
