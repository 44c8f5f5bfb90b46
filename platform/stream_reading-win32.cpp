#include "platform/stream_reading.h"

// The runtime this links against has no unlocked reads; its locks are cheap
// for a single thread.
std::size_t readElements(std::FILE* stream, void* into, std::size_t size) {
  return std::fread(into, 1, size, stream);
}

bool streamAtEnd(std::FILE* stream) { return std::feof(stream) != 0; }

bool streamFailed(std::FILE* stream) { return std::ferror(stream) != 0; }
