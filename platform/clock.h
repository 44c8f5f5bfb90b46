#pragma once

#include <cstdint>

/// Milliseconds on a clock that only goes forward, from an arbitrary start.
std::uint64_t monotonicMilliseconds();
