#pragma once

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "conversion/data_buffer.h"

/// A heap that records what passes through it, from whichever thread, and
/// refuses its first `refusals` requests (all of them when negative).
class RecordingHeap : public HeapInterface {
 public:
  explicit RecordingHeap(int refusals = 0) : refusals_(refusals) {}

  void* request(std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log.push_back("take " + std::to_string(size));
    (std::this_thread::get_id() == main_ ? requests : otherThreadRequests).push_back(size);
    if (refusals_ != 0) {
      if (refusals_ > 0) --refusals_;
      return nullptr;
    }
    void* block = std::malloc(size);
    outstanding.insert(block);
    if (++held > mostHeld) mostHeld = held;
    return block;
  }
  void giveBack(void* block, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log.push_back("give back " + std::to_string(size));
    outstanding.erase(block);
    --held;
    std::free(block);
  }

  std::vector<std::string> log;                  ///< "take N" and "give back N", in order
  std::vector<std::size_t> requests;             ///< made on the thread that built the heap
  std::vector<std::size_t> otherThreadRequests;  ///< made beside it
  std::set<void*> outstanding;
  int held = 0, mostHeld = 0;

 private:
  std::mutex mutex_;
  std::thread::id main_ = std::this_thread::get_id();
  int refusals_;
};
