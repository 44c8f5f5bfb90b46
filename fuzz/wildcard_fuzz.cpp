// Matches arbitrary names against arbitrary patterns and compares the result
// with a plain recursive matcher that follows the documented rules.
// Input: the pattern, a line feed, then the name (which may hold anything).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_dialog/name_order.h"
#include "file_dialog/wildcard.h"
#include "fuzz/fuzz_check.h"

namespace {

/// The length of the character at `at`: a well-formed UTF-8 sequence
/// (shortest form, no surrogate, at most U+10FFFF), else the one byte.
std::size_t unitLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])); };
  std::size_t length = byte(at) < 0x80 ? 1 : byte(at) < 0xE0 ? 2 : byte(at) < 0xF0 ? 3 : 4;
  if (length == 1 || at + length > text.size()) return 1;
  std::uint32_t c = byte(at) & (0xFFu >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 1;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  static const std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  bool wellFormed = (byte(at) & 0xC0) == 0xC0 && byte(at) <= 0xF4 && c >= kShortest[length] &&
                    c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
  return wellFormed ? length : 1;
}

/// The units '*' and '?' count in: characters, as the header says.
std::vector<std::string_view> units(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = unitLength(text, at);
    out.push_back(text.substr(at, length));
    at += length;
  }
  return out;
}

/// A unit that is a character with its capital as the small letter the
/// list's order takes it as (smallLetterOf): letters of either case match
/// alike. A byte that forms no character stays itself.
std::string folded(std::string_view unit) {
  if (unit.size() == 1 && static_cast<unsigned char>(unit[0]) >= 0x80) return std::string(unit);
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(unit[i]));
  };
  std::uint32_t c = byte(0) & (unit.size() == 1 ? 0x7F : 0x7F >> unit.size());
  for (std::size_t i = 1; i < unit.size(); ++i) c = (c << 6) | (byte(i) & 0x3F);
  return std::to_string(smallLetterOf(c));
}

/// '*' takes any run of units, '?' exactly one, anything else itself (a
/// letter in either case).
/// Remembered per position, so runs of stars stay cheap.
class ReferenceMatcher {
 public:
  ReferenceMatcher(std::string_view pattern, std::string_view name)
      : pattern_(units(pattern)),
        name_(units(name)),
        known_((pattern_.size() + 1) * (name_.size() + 1), Unknown) {}

  bool matches() { return matchFrom(0, 0); }

 private:
  enum Answer : std::uint8_t { Unknown, No, Yes };

  bool matchFrom(std::size_t p, std::size_t n) {
    Answer& answer = known_[p * (name_.size() + 1) + n];
    if (answer == Unknown) answer = decide(p, n) ? Yes : No;
    return answer == Yes;
  }

  bool decide(std::size_t p, std::size_t n) {
    if (p == pattern_.size()) return n == name_.size();
    if (pattern_[p] == "*") return matchFrom(p + 1, n) || (n < name_.size() && matchFrom(p, n + 1));
    if (n == name_.size()) return false;
    return (pattern_[p] == "?" || folded(pattern_[p]) == folded(name_[n])) &&
           matchFrom(p + 1, n + 1);
  }

  std::vector<std::string_view> pattern_;
  std::vector<std::string_view> name_;
  std::vector<Answer> known_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  std::string_view pattern = input.substr(0, split);
  std::string_view name =
      split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);

  check(hasWildcard(pattern) == (pattern.find_first_of("*?") != std::string_view::npos),
        "a pattern has a wildcard exactly when it holds '*' or '?'");
  bool expected = pattern == "*.*" || ReferenceMatcher(pattern, name).matches();
  check(matchesWildcard(pattern, name) == expected, "the match agrees with the reference");
  check(matchesWildcard("*.*", name), "\"*.*\" matches every name");
  check(matchesWildcard("*", name), "\"*\" matches every name");
  // A '*' or '?' can stand for itself, so every text matches itself.
  check(matchesWildcard(name, name), "a name taken as a pattern matches itself");
  return 0;
}
