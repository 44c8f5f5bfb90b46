/*
 * Goes through the C library's unlocked stdio calls, so two threads sharing a stream would race.
 */
#include "platform/stream_reading.h"

std::size_t readElements(std::FILE* stream, void* into, std::size_t size) {
  return fread_unlocked(into, 1, size, stream);
}

bool streamAtEnd(std::FILE* stream) { return feof_unlocked(stream) != 0; }

bool streamFailed(std::FILE* stream) { return ferror_unlocked(stream) != 0; }
