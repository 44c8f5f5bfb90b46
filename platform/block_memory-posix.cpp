#include "platform/block_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/again_after_signal-posix.h"
#include "platform/memory_headroom.h"
#include "platform/worker_threads.h"

namespace {

// Below this the ordinary heap is as quick and wastes nothing. From it on the
// block is mapped and its pages are had in one call, before the loading:
// faulted in one by one by the loading's reads, a megabyte's took longer.
constexpr std::size_t kMappedFrom = std::size_t{256} << 10;

// Measured on a gigabyte: four threads clear it in a third of the time one
// takes; more only queue on the kernel's page lists.
constexpr unsigned kMostThreads = 4;

// A thread is not worth starting for less than this.
constexpr std::size_t kLeastPerThread = std::size_t{32} << 20;

/// Calls `work(begin, length)` on page-aligned ranges that cover the block,
/// one range per thread; false when any of them returned false.
template <typename Work>
bool inRanges(void* block, std::size_t size, Work work) {
  std::size_t wanted = size / kLeastPerThread;
  unsigned threads = usableThreads(kMostThreads);
  if (wanted < threads) threads = wanted > 0 ? static_cast<unsigned>(wanted) : 1;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t share = (size / threads + page - 1) / page * page;
  struct Ranges {
    std::uint8_t* bytes;
    std::size_t size;
    std::size_t share;
    Work& work;
    std::atomic<bool> allDone{true};
    void run(unsigned part) {
      std::size_t begin = share * part;
      if (begin >= size) return;
      std::size_t length = size - begin < share ? size - begin : share;
      if (!work(bytes + begin, length)) allDone = false;
    }
  } ranges{static_cast<std::uint8_t*>(block), size, share, work};
  // One reference, which the function object holds without taking memory:
  // where the address space is all but used up, taking it would throw.
  runInParallel(threads, [&ranges](unsigned part) { ranges.run(part); });
  return ranges.allDone;
}

/// Gives the range its own cleared pages now. False when the system has not
/// enough memory for them.
bool populate(std::uint8_t* begin, std::size_t length) {
  if (again([&] { return ::madvise(begin, length, MADV_POPULATE_WRITE); }) != 0) {
    if (errno != EINVAL) return false;
    // A kernel without the advice: one write per page faults each in.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t offset = 0; offset < length; offset += page)
      reinterpret_cast<volatile std::uint8_t*>(begin)[offset] = 0;
    return true;
  }
  return true;
}

// What the program needs beside the block while it loads and writes: its
// stream buffer, stacks and the like.
constexpr std::uint64_t kBesideTheBlock = std::uint64_t{4} << 20;

/// False when the memory that can be had will not back a block of `size`
/// bytes. Taken anyway, its pages would be filled until the system (or the
/// control group's limit) had the program killed; refused, it is reported.
bool canBeBacked(std::size_t size) {
  std::optional<std::uint64_t> headroom = memoryHeadroom();
  return !headroom || (*headroom >= kBesideTheBlock && *headroom - kBesideTheBlock >= size);
}

}  // namespace

void* requestBlock(std::size_t size) {
  if (!canBeBacked(size)) return nullptr;
  // From a page on, as a mapped block is: a file system that takes its writes
  // straight from the buffer gets them on its sectors.
  if (size < kMappedFrom) {
    void* block = nullptr;
    return ::posix_memalign(&block, 4096, size) == 0 ? block : nullptr;
  }
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // No huge pages, even where the system would give them unasked: on memory
  // a virtual machine's host must first hand back, which is what a single
  // run finds, they measured slower. Where there are none the advice fails
  // and changes nothing.
  ::madvise(block, size, MADV_NOHUGEPAGE);
  if (!inRanges(block, size, populate)) {
    ::munmap(block, size);
    return nullptr;
  }
  return block;
}

void giveBackBlock(void* block, std::size_t size) {
  if (size < kMappedFrom) {
    std::free(block);
    return;
  }
  // Freeing the pages is most of the cost, and it too can be shared out.
  inRanges(block, size, [](std::uint8_t* begin, std::size_t length) {
    return ::madvise(begin, length, MADV_DONTNEED) == 0;
  });
  ::munmap(block, size);
}
