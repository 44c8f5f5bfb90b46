#include "platform/block_memory.h"

#include <malloc.h>

// A 32-bit address space has no room to spare for a second strategy; the
// heap's own large-block path is used as it is, but from a page on: the
// heap's blocks start 16 bytes into one, and a file system that takes its
// writes straight from the buffer would get them off its sectors.
void* requestBlock(std::size_t size) { return _aligned_malloc(size, 4096); }

void giveBackBlock(void* block, std::size_t) { _aligned_free(block); }
