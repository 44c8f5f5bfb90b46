#pragma once

#include <cstddef>

/// A block of `size` bytes for a file image, its content undefined; null
/// when the system has none to give. Large blocks come straight from the
/// system with their pages already in place, faulted in by several threads
/// where there are processors for them: that costs less than taking them one
/// fault at a time while the file is read in.
void* requestBlock(std::size_t size);

/// Gives back a block from requestBlock of the same `size`, a large one by
/// several threads where there are processors for them.
void giveBackBlock(void* block, std::size_t size);
