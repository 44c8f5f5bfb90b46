/*
 * Joins a character and the mark after it into one: Hangul by arithmetic, other pairs by a binary
 * search in a table. The UTF-8 walk copies the text character by character and offers each new
 * one, with the last one written, to that lookup. A hit overwrites the last character in the
 * output, so several marks can pile onto one base.
 */
#include "file_dialog/composition.h"

#include <algorithm>
#include <iterator>

#include "platform/wide_path.h"
#include "text/utf8_sequence.h"

namespace {

struct Pair {
  char32_t base, mark, composed;
};

constexpr Pair kPairs[] = {
#include "file_dialog/composition_pairs.inc"
};

// Hangul syllables are built from their parts by arithmetic.
constexpr char32_t kSyllableFirst = 0xAC00, kSyllableCount = 11172;
constexpr char32_t kLeadFirst = 0x1100, kVowelFirst = 0x1161, kTailBase = 0x11A7;
constexpr char32_t kLeads = 19, kVowels = 21, kTails = 28;

}  // namespace

std::optional<char32_t> composedPair(char32_t base, char32_t mark) {
  // Lead 0x1112 with vowel 0x1161 gives 0xAC00 + (18 * 21 + 0) * 28 = 0xD558.
  if (base >= kLeadFirst && base < kLeadFirst + kLeads && mark >= kVowelFirst &&
      mark < kVowelFirst + kVowels)
    return kSyllableFirst + ((base - kLeadFirst) * kVowels + (mark - kVowelFirst)) * kTails;
  // A remainder of 0 means the syllable has no tail yet: 0xD558 with 0x11AB gives 0xD558 + 4 =
  // 0xD55C.
  if (base >= kSyllableFirst && base < kSyllableFirst + kSyllableCount &&
      (base - kSyllableFirst) % kTails == 0 && mark > kTailBase && mark < kTailBase + kTails)
    return base + (mark - kTailBase);
  // The search needs kPairs sorted by base, then by mark.
  auto it = std::lower_bound(std::begin(kPairs), std::end(kPairs), Pair{base, mark, 0},
                             [](const Pair& a, const Pair& b) {
                               return a.base != b.base ? a.base < b.base : a.mark < b.mark;
                             });
  if (it == std::end(kPairs) || it->base != base || it->mark != mark) return std::nullopt;
  return it->composed;
}

std::string composedUtf8(std::string_view text) {
  std::string out;
  // The last character written, while it may still join with a mark.
  std::optional<char32_t> last;
  std::size_t lastAt = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = utf8SequenceLength(text, at);
    bool formsNone = length == 1 && static_cast<unsigned char>(text[at]) >= 0x80;
    if (formsNone) {
      out += text[at++];
      // A stray byte parts its neighbours, so a mark after it joins nothing before it.
      last.reset();
      continue;
    }
    char32_t c = utf8CodePoint(text, at, length);
    at += length;
    if (last) {
      if (std::optional<char32_t> joined = composedPair(*last, c)) {
        out.resize(lastAt);
        appendUtf8(out, *joined);
        // lastAt stays as it is, so a further mark replaces this same character again.
        last = joined;
        continue;
      }
    }
    lastAt = out.size();
    appendUtf8(out, c);
    last = c;
  }
  return out;
}
