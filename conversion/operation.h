#pragma once

#include <cstdint>

/// What the conversion does to every byte. The numbers are the answers the
/// user types at the console.
enum class Operation : std::int32_t {
  Complement = 0,   ///< invert all eight bits
  AddSubtract = 1,  ///< add the value modulo 256 (a negative value subtracts)
};
