#include "conversion/data_buffer.h"

#include <cstdlib>

#include "conversion/console_report.h"
#include "platform/block_memory.h"

namespace {

class SystemHeap : public HeapInterface {
 public:
  void* request(std::size_t size) override { return requestBlock(size); }
  void giveBack(void* block, std::size_t size) override { giveBackBlock(block, size); }
};

[[noreturn]] void endForWantOfMemory() {
  reportMemoryUnavailable();
  std::exit(MemoryUnavailable);
}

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
  if (size > SIZE_MAX) endForWantOfMemory();
  attempts_ = 0;
  while (data_ == nullptr) {
    if (attempts_ >= kMostAttempts) endForWantOfMemory();
    data_ = static_cast<std::uint8_t*>(heap_->request(static_cast<std::size_t>(size)));
    ++attempts_;
  }
  size_ = size;
  return true;
}

bool DataBuffer::release() {
  if (size_ == 0) return false;
  heap_->giveBack(data_, static_cast<std::size_t>(size_));
  data_ = nullptr;
  size_ = 0;
  return true;
}
