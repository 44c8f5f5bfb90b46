#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/data_buffer.h"
#include "platform/worker_threads.h"

/// The heap a conversion's DataBuffer takes its block from, able to take
/// that block early: while the file is measured, another thread takes and
/// clears a block of the size the file system reports, plus the spare room.
///
/// The first request for exactly that size is given the early block. Any
/// other first request finds it given back before it goes to the heap
/// behind, so two blocks are never held at once beyond that moment; so do
/// all later requests. To the DataBuffer, its requests, their number and
/// their outcome are those of the heap behind.
class EarlyBlockHeap : public HeapInterface {
 public:
  /// Blocks smaller than this are taken in about the time a thread starts.
  static constexpr std::uint64_t kEarlyFrom = std::uint64_t{8} << 20;

  explicit EarlyBlockHeap(HeapInterface& heap);
  /// Waits for the early block and gives it back unless it was handed out.
  ~EarlyBlockHeap() override;
  EarlyBlockHeap(const EarlyBlockHeap&) = delete;
  EarlyBlockHeap& operator=(const EarlyBlockHeap&) = delete;

  /// Starts taking a block of `size` bytes on another thread. Does nothing
  /// for a size below kEarlyFrom or beyond this platform's reach, after a
  /// first call, or where no thread can be had.
  void prepare(std::uint64_t size);

  void* request(std::size_t size) override;
  void giveBack(void* block, std::size_t size) override { heap_.giveBack(block, size); }

 private:
  /// Waits for the early block; gives it back unless it has `wanted` bytes,
  /// and returns it when it has. Done at most once.
  void* settle(std::size_t wanted);

  HeapInterface& heap_;
  BackgroundTask task_;
  bool prepared_ = false;
  bool settled_ = false;
  std::size_t earlySize_ = 0;
  void* early_ = nullptr;  ///< written by the task, read once it has ended
};
