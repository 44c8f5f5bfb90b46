#pragma once

#include <cstddef>
#include <cstdint>

/// Where DataBuffer takes its block from. The system heap is the real one;
/// tests supply a heap that refuses.
class HeapInterface {
 public:
  virtual ~HeapInterface() = default;
  /// A block of `size` bytes, or null when none can be had (never throws).
  virtual void* request(std::size_t size) = 0;
  /// Gives back a block that `request` handed out.
  virtual void giveBack(void* block, std::size_t size) = 0;
};

/// The system heap; its blocks are not cleared.
HeapInterface& systemHeap();

/// Owns the one block that holds the file image during a conversion and
/// gives it back on every way out of the scope that owns it.
///
/// When memory cannot be had, `allocate` says so after eleven refused
/// requests; the conversion reports it and the run ends with status 6.
class DataBuffer {
 public:
  /// Requests made before the buffer gives up.
  static constexpr std::int32_t kMostAttempts = 11;

  explicit DataBuffer(HeapInterface& heap = systemHeap());
  ~DataBuffer();
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;

  /// Takes a block of `size` bytes (its content undefined). False, changing
  /// nothing, when a block is already held or `size` is 0; false too when
  /// memory cannot be had (`exhausted` then tells so), including a size this
  /// platform cannot express.
  bool allocate(std::uint64_t size);

  /// True when the latest `allocate` was refused for want of memory.
  bool exhausted() const { return exhausted_; }

  /// Gives the block back; false when none was held.
  bool release();

  std::uint8_t* data() const { return data_; }
  /// The block's size in bytes; 0 while no block is held.
  std::uint64_t size() const { return size_; }
  /// Requests the latest `allocate` made.
  std::int32_t attempts() const { return attempts_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::int32_t attempts_ = 0;
  bool exhausted_ = false;
  HeapInterface* heap_;
};
