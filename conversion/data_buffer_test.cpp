#include "conversion/data_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

/// A heap that keeps count of what passes through it.
class CountingHeap : public HeapInterface {
 public:
  void* request(std::size_t size) override {
    ++requests;
    void* block = std::malloc(size);
    outstanding.insert(block);
    return block;
  }
  void giveBack(void* block, std::size_t) override {
    outstanding.erase(block);
    std::free(block);
  }
  int requests = 0;
  std::set<void*> outstanding;
};

TEST(DataBuffer, NewBufferHoldsNothing) {
  CountingHeap heap;
  DataBuffer buffer(heap);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_FALSE(buffer.release());
  EXPECT_EQ(heap.requests, 0);
}

TEST(DataBuffer, AllocateTakesOneBlockOfTheAskedSize) {
  CountingHeap heap;
  DataBuffer buffer(heap);
  ASSERT_TRUE(buffer.allocate(450));
  EXPECT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 450u);
  EXPECT_EQ(buffer.attempts(), 1);
  EXPECT_EQ(heap.outstanding.size(), 1u);
}

TEST(DataBuffer, SecondAllocateKeepsTheFirstBlock) {
  CountingHeap heap;
  DataBuffer buffer(heap);
  ASSERT_TRUE(buffer.allocate(450));
  std::uint8_t* first = buffer.data();
  for (std::uint64_t size : {1u, 450u, 100000u}) {
    EXPECT_FALSE(buffer.allocate(size));
    EXPECT_EQ(buffer.data(), first);
    EXPECT_EQ(buffer.size(), 450u);
  }
  EXPECT_EQ(heap.requests, 1);
}

TEST(DataBuffer, ReleaseGivesBackOnceThenAllocateWorksAgain) {
  CountingHeap heap;
  DataBuffer buffer(heap);
  ASSERT_TRUE(buffer.allocate(200));
  EXPECT_TRUE(buffer.release());
  EXPECT_TRUE(heap.outstanding.empty());
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_FALSE(buffer.release());
  ASSERT_TRUE(buffer.allocate(300));
  EXPECT_EQ(buffer.size(), 300u);
  EXPECT_EQ(heap.requests, 2);
}

TEST(DataBuffer, ZeroSizeIsRefused) {
  CountingHeap heap;
  DataBuffer buffer(heap);
  EXPECT_FALSE(buffer.allocate(0));
  EXPECT_EQ(heap.requests, 0);
}

TEST(DataBuffer, DestructionGivesTheBlockBack) {
  CountingHeap heap;
  {
    DataBuffer buffer(heap);
    ASSERT_TRUE(buffer.allocate(4096));
    EXPECT_EQ(heap.outstanding.size(), 1u);
  }
  EXPECT_TRUE(heap.outstanding.empty());
}

/// Refuses the first `refusals` requests, then serves.
class ReluctantHeap : public CountingHeap {
 public:
  explicit ReluctantHeap(int refusals) : refusals_(refusals) {}
  void* request(std::size_t size) override {
    if (requests < refusals_) {
      ++requests;
      return nullptr;
    }
    return CountingHeap::request(size);
  }

 private:
  int refusals_;
};

TEST(DataBuffer, RetriesUntilTheHeapServes) {
  ReluctantHeap heap(10);
  DataBuffer buffer(heap);
  ASSERT_TRUE(buffer.allocate(1000));
  EXPECT_EQ(buffer.attempts(), 11);
  EXPECT_EQ(buffer.size(), 1000u);
}

// Counts requests in the process that dies; the count is printed at exit so
// the test can read it from standard error.
int gRefusedRequests = 0;

class RefusingHeap : public HeapInterface {
 public:
  void* request(std::size_t) override {
    if (++gRefusedRequests > 20) std::abort();
    return nullptr;
  }
  void giveBack(void*, std::size_t) override { std::abort(); }
};

void printRefusedRequests() { std::fprintf(stderr, "requests made: %d\n", gRefusedRequests); }

TEST(DataBufferDeathTest, ExitsWithStatus6AfterElevenRefusedRequests) {
  EXPECT_EXIT(
      {
        std::atexit(printRefusedRequests);
        RefusingHeap heap;
        DataBuffer buffer(heap);
        buffer.allocate(450);
        std::fprintf(stderr, "allocate returned\n");
      },
      testing::ExitedWithCode(6), "^メモリ不足 -- [^\n]*\nrequests made: 11\n$");
}

}  // namespace
