#include "file_dialog/name_order.h"

#include <cstdint>

#include "text/utf8_sequence.h"

namespace {

// Where the keys of bytes that are no UTF-8 begin: after every character.
constexpr std::uint32_t kStrayByte = 0x110000;

// The letters each Latin letter with a mark sorts as (U+00C0 to U+017F), in
// lower case; a blank keeps the character's own place (× ÷ Þ þ).
constexpr char kLatinBases[] =
    "aaaaaaaceeeeiiii"  // U+00C0
    "dnooooo ouuuuy s"  // U+00D0
    "aaaaaaaceeeeiiii"  // U+00E0
    "dnooooo ouuuuy y"  // U+00F0
    "aaaaaaccccccccdd"  // U+0100
    "ddeeeeeeeeeegggg"  // U+0110
    "gggghhhhiiiiiiii"  // U+0120
    "iiiijjkkklllllll"  // U+0130
    "lllnnnnnnnnnoooo"  // U+0140
    "oooorrrrrrssssss"  // U+0150
    "ssttttttuuuuuuuu"  // U+0160
    "uuuuwwyyyzzzzzzs";  // U+0170

/// The character that starts at `at` and how many bytes it takes; a byte
/// that starts no character is a key of its own, after every character.
std::uint32_t decode(std::string_view s, std::size_t at, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
  const unsigned char lead = byte(0);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t count = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead > 0xF4) count = 0;
  if (count == 0 || at + count > s.size()) return kStrayByte + lead;
  std::uint32_t code = lead & (0x7F >> count);
  for (std::size_t k = 1; k < count; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return kStrayByte + lead;
    code = code << 6 | (byte(k) & 0x3F);
  }
  // Overlong forms and surrogates are no characters.
  if ((count == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (count == 4 && (code < 0x10000 || code > 0x10FFFF)))
    return kStrayByte + lead;
  length = count;
  return code;
}

/// A mark that combines with the letter before it: sorted as that letter.
bool isCombiningMark(std::uint32_t code) { return code >= 0x300 && code <= 0x36F; }

/// The key a character sorts by: the full-width forms as their ASCII
/// counterparts, capitals as small letters, a Latin letter with a mark as its
/// base letter, anything else as itself.
std::uint32_t keyOf(std::uint32_t code) {
  if (code >= 0xFF01 && code <= 0xFF5E) code -= 0xFEE0;
  if (code >= 'A' && code <= 'Z') return code - 'A' + 'a';
  if (code >= 0xC0 && code <= 0x17F && kLatinBases[code - 0xC0] != ' ')
    return static_cast<unsigned char>(kLatinBases[code - 0xC0]);
  return code;
}

bool isDigitKey(std::uint32_t key) { return key >= '0' && key <= '9'; }

/// Walks a name unit by unit, marks that combine left out.
struct Cursor {
  std::string_view s;
  std::size_t at = 0;
  std::uint32_t key = 0;    ///< of the unit at `at`
  std::size_t length = 0;  ///< its bytes

  explicit Cursor(std::string_view name) : s(name) { settle(); }
  bool done() const { return at >= s.size(); }
  void next() {
    at += length;
    settle();
  }
  /// Takes the unit at `at`, wherever it was moved to.
  void settleAt() { settle(); }

 private:
  void settle() {
    while (at < s.size()) {
      if (auto byte = static_cast<unsigned char>(s[at]); byte < 0x80) {  // the most of names
        key = byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
        length = 1;
        return;
      }
      std::uint32_t code = decode(s, at, length);
      if (!isCombiningMark(code)) {
        key = keyOf(code);
        return;
      }
      at += length;
    }
  }
};

/// Compares the runs of digits (ASCII or full-width, mixed) at `a` and `b`,
/// moving past them: by value, whatever zeros lead. Negative, zero or positive.
int compareNumbers(Cursor& a, Cursor& b) {
  auto skipZeros = [](Cursor& c) {
    while (!c.done() && c.key == '0') {
      Cursor after = c;
      after.next();
      if (after.done() || !isDigitKey(after.key)) return;
      c = after;
    }
  };
  skipZeros(a);
  skipZeros(b);
  auto digits = [](Cursor c) {
    std::size_t count = 0;
    for (; !c.done() && isDigitKey(c.key); c.next()) ++count;
    return count;
  };
  const std::size_t aDigits = digits(a), bDigits = digits(b);
  int order = aDigits < bDigits ? -1 : aDigits > bDigits ? 1 : 0;
  for (; !a.done() && isDigitKey(a.key); a.next(), b.next())
    if (order == 0 && a.key != b.key) order = a.key < b.key ? -1 : 1;
  while (!b.done() && isDigitKey(b.key)) b.next();
  return order;
}

/// Compares the runs of ASCII digits at `i` and `j` by value into `order`,
/// moving past them; false, and nothing moved, where a full-width digit may
/// carry either number on.
bool compareAsciiNumbers(std::string_view a, std::size_t& i, std::string_view b, std::size_t& j,
                         int& order) {
  auto digit = [](std::string_view s, std::size_t k) {
    return isDigitKey(static_cast<unsigned char>(s[k]));
  };
  std::size_t aEnd = i, bEnd = j;
  while (aEnd < a.size() && digit(a, aEnd)) ++aEnd;
  while (bEnd < b.size() && digit(b, bEnd)) ++bEnd;
  if ((aEnd < a.size() && static_cast<unsigned char>(a[aEnd]) >= 0x80) ||
      (bEnd < b.size() && static_cast<unsigned char>(b[bEnd]) >= 0x80))
    return false;
  // Past the zeros that lead, the longer run is the larger.
  std::size_t aStart = i, bStart = j;
  while (aStart + 1 < aEnd && a[aStart] == '0') ++aStart;
  while (bStart + 1 < bEnd && b[bStart] == '0') ++bStart;
  if (aEnd - aStart != bEnd - bStart) {
    order = aEnd - aStart < bEnd - bStart ? -1 : 1;
  } else {
    int compared = a.substr(aStart, aEnd - aStart).compare(b.substr(bStart, bEnd - bStart));
    order = compared < 0 ? -1 : compared > 0 ? 1 : 0;
  }
  i = aEnd;
  j = bEnd;
  return true;
}

/// The order of `a` and `b` by their keys alone, ties left: negative, zero
/// or positive.
int compareFrom(std::string_view a, std::string_view b) {
  Cursor i(a), j(b);
  while (!i.done() && !j.done()) {
    if (isDigitKey(i.key) && isDigitKey(j.key)) {
      int order = 0;
      if (std::size_t x = i.at, y = j.at; compareAsciiNumbers(a, x, b, y, order)) {
        i.at = x;
        j.at = y;
        i.settleAt();
        j.settleAt();
      } else {
        order = compareNumbers(i, j);
      }
      if (order != 0) return order;
      continue;
    }
    if (i.key != j.key) return i.key < j.key ? -1 : 1;
    i.next();
    j.next();
  }
  if (i.done() != j.done()) return i.done() ? -1 : 1;  // the shorter first
  return 0;
}

}  // namespace

bool comesBefore(std::string_view a, std::string_view b) {
  // Names are ASCII for the most part, and weighed byte by byte while they
  // are; the first byte beyond ASCII hands the rest to the walk by
  // characters.
  std::size_t i = 0, j = 0;
  int order = 0;
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (x >= 0x80 || y >= 0x80) {
      order = compareFrom(a.substr(i), b.substr(j));
      break;
    }
    if (isDigitKey(x) && isDigitKey(y)) {
      if (!compareAsciiNumbers(a, i, b, j, order)) {
        order = compareFrom(a.substr(i), b.substr(j));
        break;
      }
      if (order != 0) break;
      continue;
    }
    const std::uint32_t xKey = keyOf(x), yKey = keyOf(y);
    if (xKey != yKey) {
      order = xKey < yKey ? -1 : 1;
      break;
    }
    ++i;
    ++j;
  }
  if (order == 0 && (i >= a.size()) != (j >= b.size())) order = j < b.size() ? -1 : 1;
  if (order != 0) return order < 0;
  return a < b;
}

char32_t smallLetterOf(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xFF21 && c <= 0xFF3A)) return c + 0x20;
  // Latin-1: × stands between the capitals, Þ keeps its own place.
  if (c >= 0xC0 && c <= 0xDD && c != 0xD7) return c + 0x20;
  if (c == 0x130) return 'i';  // İ, which sorts with i
  if (c == 0x178) return 0xFF;  // Ÿ
  // Latin Extended-A pairs each capital with the small letter after it,
  // from an even code in two runs and from an odd one in two others.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c + (c & 1);
  return c;
}

char32_t smallLetterAt(std::string_view text, std::size_t at, std::size_t& length) {
  length = utf8SequenceLength(text, at);
  auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1 && lead >= 0x80) return kStrayByte + lead;
  return smallLetterOf(utf8CodePoint(text, at, length));
}
