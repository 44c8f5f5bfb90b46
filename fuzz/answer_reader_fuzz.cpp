// Reads answers from arbitrary typed bytes and compares each with a model of
// "%d" as the console dialogue takes it, and what stays with what the model
// leaves for the next read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "dialogue/answer_reader.h"
#include "fuzz/fuzz_check.h"

namespace {

struct ModelAnswer {
  std::optional<std::int32_t> value;
  std::size_t end;  ///< where the next read starts
};

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// One answer from `typed` at `at`: blanks skipped, an optional sign, then
/// every digit that follows. The sign is taken even when no digit follows;
/// the first byte that is neither stays.
ModelAnswer modelAnswer(std::string_view typed, std::size_t at) {
  while (at < typed.size() && isBlank(typed[at])) ++at;
  bool negative = false;
  if (at < typed.size() && (typed[at] == '+' || typed[at] == '-')) negative = typed[at++] == '-';
  std::size_t digits = at;
  while (at < typed.size() && isDigit(typed[at])) ++at;
  if (digits == at) return {std::nullopt, at};

  // Fits in 32 bits: compared as text, so no arithmetic of the model can
  // overflow where the reader's might.
  std::string_view number = typed.substr(digits, at - digits);
  number.remove_prefix(std::min(number.find_first_not_of('0'), number.size() - 1));
  std::string_view largest = negative ? "2147483648" : "2147483647";
  if (number.size() > largest.size() || (number.size() == largest.size() && number > largest))
    return {std::nullopt, at};
  std::int64_t magnitude = 0;
  for (char c : number) magnitude = magnitude * 10 + (c - '0');
  return {static_cast<std::int32_t>(negative ? -magnitude : magnitude), at};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string typed(reinterpret_cast<const char*>(data), size);
  std::FILE* input = fmemopen(typed.data(), typed.size(), "r");
  check(input != nullptr, "typed bytes open as a stream");

  // Several answers may share a line, so each read starts where the last
  // one stopped.
  std::size_t at = 0;
  for (int read = 0; read < 3; ++read) {
    ModelAnswer expected = modelAnswer(typed, at);
    check(readAnswer(input) == expected.value, "the answer is the model's");
    at = expected.end;
  }
  std::string rest;
  for (int c; (c = std::getc(input)) != EOF;) rest += static_cast<char>(c);
  check(rest == std::string_view(typed).substr(at), "what stays is what the model leaves");
  std::fclose(input);
  return 0;
}
