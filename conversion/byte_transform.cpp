#include "conversion/byte_transform.h"

// Both loops are kept free of branches and aliasing doubts so the compiler
// turns them into vector code; they are the whole cost of the conversion.
void transformBytes(std::uint8_t* data, std::size_t count, Operation operation,
                    std::int32_t value) {
  if (operation == Operation::Complement) {
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(~data[i]);
    return;
  }
  const auto delta = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(data[i] + delta);
}

std::int32_t inverseValue(Operation operation, std::int32_t value) {
  if (operation == Operation::Complement) return value;
  return static_cast<std::int32_t>((256 - (static_cast<std::uint32_t>(value) & 0xFFu)) & 0xFFu);
}
