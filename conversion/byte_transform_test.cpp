/*
 * Checks transformBytes against fixed examples and against a simple model. The table feeds single
 * bytes through both operations, with values at the edges of the low eight bits and of the 32-bit
 * range. The second test runs the same function over stretches of a larger buffer and compares the
 * whole buffer afterwards, so a write outside the stretch fails as surely as a wrong byte inside
 * it. inverseValue is not exercised here.
 */
#include "conversion/byte_transform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace {

struct ByteCase {
  Operation operation;
  std::int32_t value;
  std::uint8_t before;
  std::uint8_t after;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is shown by its
// contents. The casts to int make the bytes print as numbers, not characters.
void PrintTo(const ByteCase& c, std::ostream* out) {
  *out << (c.operation == Operation::Complement ? "complement" : "add") << " " << c.value
       << ": " << static_cast<int>(c.before) << " -> " << static_cast<int>(c.after);
}

class ByteTransformCase : public testing::TestWithParam<ByteCase> {};

TEST_P(ByteTransformCase, ConvertsOneByte) {
  const ByteCase& c = GetParam();
  std::uint8_t byte = c.before;
  transformBytes(&byte, 1, c.operation, c.value);
  EXPECT_EQ(byte, c.after);
}

// Only value modulo 256 counts when adding: 300 leaves 44, -5 acts as 251 (3 + 251 = 254, 0xFE),
// and -128 and 128 give the same result.
INSTANTIATE_TEST_SUITE_P(
    Values, ByteTransformCase,
    testing::Values(ByteCase{Operation::Complement, 0, 0x00, 0xFF},
                    ByteCase{Operation::Complement, 0, 0x5A, 0xA5},
                    ByteCase{Operation::Complement, 77, 0xFF, 0x00},  // value has no part
                    ByteCase{Operation::AddSubtract, 5, 0xFE, 0x03},
                    ByteCase{Operation::AddSubtract, -5, 0x03, 0xFE},
                    ByteCase{Operation::AddSubtract, -1, 0x00, 0xFF},
                    ByteCase{Operation::AddSubtract, 300, 0x10, 0x10 + 44},
                    ByteCase{Operation::AddSubtract, -128, 0x01, 0x81},
                    ByteCase{Operation::AddSubtract, 128, 0x01, 0x81},
                    ByteCase{Operation::AddSubtract, 256, 0x42, 0x42},
                    ByteCase{Operation::AddSubtract, 0, 0x42, 0x42},
                    ByteCase{Operation::AddSubtract, INT32_MAX, 0x42, 0x41},
                    ByteCase{Operation::AddSubtract, INT32_MIN, 0x42, 0x42}));

// The vector loops have heads and tails; every length and offset around a
// vector's width must agree with a byte-at-a-time model.
TEST(ByteTransform, AgreesWithModelAtEveryLengthAndOffset) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(300);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  for (Operation operation : {Operation::Complement, Operation::AddSubtract}) {
    for (std::size_t offset = 0; offset < 17; ++offset) {
      // Lengths go up by one as far as 8, then in growing steps (10, 12, 14, 16, 19). The limit of
      // 280 leaves at least 20 of the 300 bytes untouched after the stretch.
      for (std::size_t length = 0; length + offset <= 280; length += 1 + length / 8) {
        std::vector<std::uint8_t> work = data;
        transformBytes(work.data() + offset, length, operation, -3);
        for (std::size_t i = 0; i < work.size(); ++i) {
          bool inside = i >= offset && i < offset + length;
          // The model works in int and adds 253, which is -3 modulo 256; bytes outside the stretch
          // must equal the original.
          int expected = !inside ? data[i]
                         : operation == Operation::Complement ? 255 - data[i]
                                                               : (data[i] + 253) % 256;
          ASSERT_EQ(work[i], expected) << "offset " << offset << " length " << length << " at " << i;
        }
      }
    }
  }
}

}  // namespace
