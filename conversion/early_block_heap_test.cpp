/*
 * Puts the early heap between a DataBuffer and a recording heap and compares the exact order of
 * takes and returns that reach the heap behind. The cases vary the prepared size, the wanted size
 * and the number of refusals; two further tests cover an unused block and repeated calls.
 */
#include "conversion/early_block_heap.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/recording_heap.h"

namespace {

// 16 MiB lies above kEarlyFrom, which is 8 MiB, so preparing this size really starts the task.
constexpr std::size_t kLarge = std::size_t{16} << 20;

// These texts have to match the entries RecordingHeap writes into its log.
std::string take(std::size_t size) { return "take " + std::to_string(size); }
std::string giveBack(std::size_t size) { return "give back " + std::to_string(size); }

struct Case {
  const char* name;
  std::uint64_t prepared;  ///< what the early block is asked for; 0: nothing
  std::size_t wanted;      ///< what the buffer then asks for
  int refusals;            ///< requests the heap behind refuses first
  // What the heap behind sees, in order, up to the buffer's final return, which the test appends
  // itself.
  std::vector<std::string> log;
  int attempts;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class EarlyBlockHeapCase : public testing::TestWithParam<Case> {};

TEST_P(EarlyBlockHeapCase, BufferSeesTheHeapBehindAndAtMostOneBlockIsHeld) {
  const Case& c = GetParam();
  RecordingHeap behind(c.refusals);
  {
    EarlyBlockHeap heap(behind);
    if (c.prepared != 0) heap.prepare(c.prepared);
    // Declared after heap and so destroyed first: the buffer returns its block through a heap that
    // still exists.
    DataBuffer buffer(heap);
    ASSERT_TRUE(buffer.allocate(c.wanted));
    EXPECT_EQ(buffer.size(), c.wanted);
    EXPECT_EQ(buffer.attempts(), c.attempts);
    buffer.data()[c.wanted - 1] = 1;  // the block is really that large
  }
  std::vector<std::string> log = c.log;
  log.push_back(giveBack(c.wanted));
  EXPECT_EQ(behind.log, log);
  EXPECT_EQ(behind.mostHeld, 1);
  EXPECT_EQ(behind.held, 0);
}

// In the row with 3 refusals the early request uses up one and the buffer's own requests the other
// two. Its third request is served, which makes four takes in the log but only 3 attempts.
INSTANTIATE_TEST_SUITE_P(
    EarlyBlockHeap, EarlyBlockHeapCase,
    testing::Values(
        Case{"SameSizeIsHandedOut", kLarge, kLarge, 0, {take(kLarge)}, 1},
        Case{"OtherSizeIsGivenBackFirst", kLarge, kLarge + 1, 0,
             {take(kLarge), giveBack(kLarge), take(kLarge + 1)}, 1},
        Case{"SmallerSizeIsGivenBackFirst", kLarge, 300, 0,
             {take(kLarge), giveBack(kLarge), take(300)}, 1},
        Case{"RefusedEarlyBlockLeavesTheBufferItsOwnAttempts", kLarge, kLarge, 3,
             {take(kLarge), take(kLarge), take(kLarge), take(kLarge)}, 3},
        Case{"SmallBlockIsNotTakenEarly", EarlyBlockHeap::kEarlyFrom - 1,
             EarlyBlockHeap::kEarlyFrom - 1, 0, {take(EarlyBlockHeap::kEarlyFrom - 1)}, 1},
        Case{"NothingPrepared", 0, 450, 0, {take(450)}, 1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// No request settles the early block here, so the destructor waits for the task and gives the
// block back.
TEST(EarlyBlockHeap, BlockNobodyAskedForIsGivenBack) {
  RecordingHeap behind;
  {
    EarlyBlockHeap heap(behind);
    heap.prepare(kLarge);
  }
  EXPECT_EQ(behind.log, (std::vector<std::string>{take(kLarge), giveBack(kLarge)}));
  EXPECT_EQ(behind.held, 0);
}

TEST(EarlyBlockHeap, OnlyTheFirstPrepareCountsAndOnlyTheFirstRequestIsServedEarly) {
  RecordingHeap behind;
  EarlyBlockHeap heap(behind);
  heap.prepare(kLarge);
  // Ignored because a block is already prepared; otherwise a take of 32 MiB would stand in the
  // log.
  heap.prepare(kLarge * 2);
  void* first = heap.request(kLarge);
  // The first request has settled the heap, so this starts nothing and the next request goes
  // straight to the heap behind.
  heap.prepare(kLarge);
  void* second = heap.request(kLarge);
  heap.giveBack(first, kLarge);
  heap.giveBack(second, kLarge);
  EXPECT_EQ(behind.log, (std::vector<std::string>{take(kLarge), take(kLarge), giveBack(kLarge),
                                                  giveBack(kLarge)}));
}

}  // namespace
