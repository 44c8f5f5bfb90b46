#include "platform/block_memory.h"

#include <cstdlib>

// A 32-bit address space has no room to spare for a second strategy; the
// heap's own large-block path is used as it is.
void* requestBlock(std::size_t size) { return std::malloc(size); }

void giveBackBlock(void* block, std::size_t) { std::free(block); }
