/*
 * Keeps one heap block at a time, with a nonzero size_ as the mark that it is held. Allocation
 * repeats a refused request up to the limit, and release clears the mark so that the next
 * allocation can pass.
 */
#include "conversion/data_buffer.h"

#include <cstdint>

#include "platform/block_memory.h"

namespace {

class SystemHeap : public HeapInterface {
 public:
  void* request(std::size_t size) override { return requestBlock(size); }
  void giveBack(void* block, std::size_t size) override { giveBackBlock(block, size); }
};

}  // namespace

HeapInterface& systemHeap() {
  static SystemHeap heap;
  return heap;
}

DataBuffer::DataBuffer(HeapInterface& heap) : heap_(&heap) {}

DataBuffer::~DataBuffer() { release(); }

bool DataBuffer::allocate(std::uint64_t size) {
  // A held block is never replaced; an empty one could not mark ownership.
  if (size_ != 0 || size == 0) return false;
  attempts_ = 0;
  // Where size_t has 32 bits, the cast below would cut a larger size down and yield a block that
  // is too small.
  exhausted_ = size > SIZE_MAX;
  if (exhausted_) return false;
  while (data_ == nullptr) {
    if (attempts_ >= kMostAttempts) {
      exhausted_ = true;
      return false;
    }
    data_ = static_cast<std::uint8_t*>(heap_->request(static_cast<std::size_t>(size)));
    ++attempts_;
  }
  size_ = size;
  return true;
}

bool DataBuffer::release() {
  if (size_ == 0) return false;
  // The heap needs the address and the size together, so both are cleared only afterwards.
  heap_->giveBack(data_, static_cast<std::size_t>(size_));
  data_ = nullptr;
  size_ = 0;
  return true;
}
