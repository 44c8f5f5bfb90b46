#include "dialogue/answer_reader.h"

#include <cstdint>

namespace {

// Fixed sets, independent of any locale the program may take later.
bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int32_t> readAnswer(std::FILE* input) {
  int c;
  do c = std::getc(input);
  while (isBlank(c));

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(input);
  }
  if (!isDigit(c)) {
    if (c != EOF) std::ungetc(c, input);
    return std::nullopt;
  }

  // The magnitude of INT32_MIN is the largest that can fit; past it the
  // digits are still taken, but the answer is unreadable.
  constexpr std::int64_t kLargestMagnitude = std::int64_t{INT32_MAX} + 1;
  std::int64_t magnitude = 0;
  bool tooLarge = false;
  for (; isDigit(c); c = std::getc(input)) {
    if (tooLarge) continue;
    magnitude = magnitude * 10 + (c - '0');
    tooLarge = magnitude > kLargestMagnitude;
  }
  if (c != EOF) std::ungetc(c, input);

  if (tooLarge || (!negative && magnitude == kLargestMagnitude)) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
