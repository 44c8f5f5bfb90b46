#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/operation.h"

/// Applies `operation` to each of the `count` bytes at `data`. For
/// AddSubtract only the low eight bits of `value` take part.
void transformBytes(std::uint8_t* data, std::size_t count, Operation operation,
                    std::int32_t value);

/// The value that, with the same operation, undoes `operation` with `value`.
std::int32_t inverseValue(Operation operation, std::int32_t value);
