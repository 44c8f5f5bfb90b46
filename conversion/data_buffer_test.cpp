/*
 * Checks the buffer's ownership rules against a recording heap that logs requests, tracks blocks
 * still out and can refuse a set number of times. The tests follow a block from allocation through
 * refusal of a second one to release or destruction.
 */
#include "conversion/data_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/recording_heap.h"

namespace {

TEST(DataBuffer, NewBufferHoldsNothing) {
  RecordingHeap heap;
  DataBuffer buffer(heap);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_FALSE(buffer.release());
  EXPECT_EQ(heap.requests.size(), 0u);
}

TEST(DataBuffer, AllocateTakesOneBlockOfTheAskedSize) {
  RecordingHeap heap;
  DataBuffer buffer(heap);
  ASSERT_TRUE(buffer.allocate(450));
  EXPECT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 450u);
  EXPECT_EQ(buffer.attempts(), 1);
  EXPECT_EQ(heap.outstanding.size(), 1u);
}

TEST(DataBuffer, SecondAllocateKeepsTheFirstBlock) {
  RecordingHeap heap;
  DataBuffer buffer(heap);
  ASSERT_TRUE(buffer.allocate(450));
  std::uint8_t* first = buffer.data();
  // Smaller, equal and larger sizes are all refused while a block is held, so a pointer taken
  // earlier stays valid.
  for (std::uint64_t size : {1u, 450u, 100000u}) {
    EXPECT_FALSE(buffer.allocate(size));
    EXPECT_EQ(buffer.data(), first);
    EXPECT_EQ(buffer.size(), 450u);
  }
  EXPECT_EQ(heap.requests.size(), 1u);
}

// A second release returns false and leaves the heap alone, so no block is given back twice.
TEST(DataBuffer, ReleaseGivesBackOnceThenAllocateWorksAgain) {
  RecordingHeap heap;
  DataBuffer buffer(heap);
  ASSERT_TRUE(buffer.allocate(200));
  EXPECT_TRUE(buffer.release());
  EXPECT_TRUE(heap.outstanding.empty());
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_FALSE(buffer.release());
  ASSERT_TRUE(buffer.allocate(300));
  EXPECT_EQ(buffer.size(), 300u);
  EXPECT_EQ(heap.requests.size(), 2u);
}

TEST(DataBuffer, ZeroSizeIsRefused) {
  RecordingHeap heap;
  DataBuffer buffer(heap);
  EXPECT_FALSE(buffer.allocate(0));
  EXPECT_EQ(heap.requests.size(), 0u);
}

TEST(DataBuffer, DestructionGivesTheBlockBack) {
  RecordingHeap heap;
  {
    DataBuffer buffer(heap);
    ASSERT_TRUE(buffer.allocate(4096));
    EXPECT_EQ(heap.outstanding.size(), 1u);
  }
  EXPECT_TRUE(heap.outstanding.empty());
}

// Ten refusals are the most the buffer survives: the eleventh request, its last, is served.
TEST(DataBuffer, RetriesUntilTheHeapServes) {
  RecordingHeap heap(10);
  DataBuffer buffer(heap);
  ASSERT_TRUE(buffer.allocate(1000));
  EXPECT_EQ(buffer.attempts(), 11);
  EXPECT_EQ(buffer.size(), 1000u);
}

// With every request refused, the loop stops at eleven and size stays 0, so the destructor has
// nothing to give back.
TEST(DataBuffer, SaysSoAfterElevenRefusedRequests) {
  RecordingHeap heap(-1);
  DataBuffer buffer(heap);
  EXPECT_FALSE(buffer.allocate(450));
  EXPECT_TRUE(buffer.exhausted());
  EXPECT_EQ(heap.requests.size(), 11u);
  EXPECT_EQ(buffer.attempts(), 11);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_FALSE(buffer.release()) << "nothing is held";
}

// Both refusals return before any request is made, so a caller can tell them from a lack of memory
// by exhausted().
TEST(DataBuffer, HeldOrZeroIsNotExhaustion) {
  RecordingHeap heap;
  DataBuffer buffer(heap);
  EXPECT_FALSE(buffer.allocate(0));
  EXPECT_FALSE(buffer.exhausted());
  ASSERT_TRUE(buffer.allocate(10));
  EXPECT_FALSE(buffer.allocate(10));
  EXPECT_FALSE(buffer.exhausted());
}

}  // namespace
