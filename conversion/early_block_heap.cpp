/*
 * Takes a large block on a background task and hands it to the first request if the size matches.
 * Settling happens once, on the first request or in the destructor, and ends the early block's
 * story: handed out or given back.
 */
#include "conversion/early_block_heap.h"

EarlyBlockHeap::EarlyBlockHeap(HeapInterface& heap) : heap_(heap) {}

EarlyBlockHeap::~EarlyBlockHeap() { settle(0); }

void EarlyBlockHeap::prepare(std::uint64_t size) {
  if (prepared_ || settled_ || size < kEarlyFrom || size > SIZE_MAX) return;
  prepared_ = true;
  earlySize_ = static_cast<std::size_t>(size);
  // The task reads earlySize_, so that is set before the start.
  if (!task_.start([this] { early_ = heap_.request(earlySize_); })) prepared_ = false;
}

void* EarlyBlockHeap::request(std::size_t size) {
  if (!settled_) {
    if (void* block = settle(size)) return block;
  }
  return heap_.request(size);
}

void* EarlyBlockHeap::settle(std::size_t wanted) {
  if (settled_) return nullptr;
  settled_ = true;
  if (!prepared_) return nullptr;
  // The task writes early_ on another thread; it may be read only after this wait.
  task_.wait();
  if (early_ == nullptr) return nullptr;
  void* block = early_;
  early_ = nullptr;
  if (wanted == earlySize_) return block;
  heap_.giveBack(block, earlySize_);
  return nullptr;
}
