#include "platform/block_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

// Below this the ordinary heap is as quick and wastes nothing.
constexpr std::size_t kMappedFrom = std::size_t{8} << 20;

}  // namespace

void* requestBlock(std::size_t size) {
  if (size < kMappedFrom) return std::malloc(size);
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void giveBackBlock(void* block, std::size_t size) {
  if (size < kMappedFrom)
    std::free(block);
  else
    ::munmap(block, size);
}
