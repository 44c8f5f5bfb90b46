#pragma once

#include <cstddef>
#include <cstdio>

// Reading a stream that this thread alone uses, without taking the stream's
// lock on each of the conversion's millions of small requests.

/// Reads up to `size` one-byte elements into `into`; returns how many came.
std::size_t readElements(std::FILE* stream, void* into, std::size_t size);
/// The stream's end-of-file indicator.
bool streamAtEnd(std::FILE* stream);
/// The stream's error indicator.
bool streamFailed(std::FILE* stream);
