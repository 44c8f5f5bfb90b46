/*
 * Supplies the character classes that must be escaped in a shown name, and the means to test them:
 * utf8Of turns a class member or neighbour into bytes, and escapedBytes gives the form those bytes
 * should be shown in.
 */
#include "tests/support/escaped_classes.h"

const std::vector<EscapedClass>& escapedClasses() {
  static const std::vector<EscapedClass> classes = {
      {"C0 controls", 0x00, 0x1F, kNoNeighbour, 0x20},
      {"DEL and the C1 controls", 0x7F, 0x9F, 0x7E, 0xA0},
      {"soft hyphen", 0xAD, 0xAD, 0xAC, 0xAE},
      {"combining grapheme joiner", 0x34F, 0x34F, 0x34E, 0x350},
      {"Arabic letter mark", 0x61C, 0x61C, 0x61B, 0x61D},
      {"Hangul choseong and jungseong fillers", 0x115F, 0x1160, 0x115E, 0x1161},
      {"Khmer inherent vowels", 0x17B4, 0x17B5, 0x17B3, 0x17B6},
      {"Mongolian selectors and vowel separator", 0x180B, 0x180F, 0x180A, 0x1810},
      {"zero-width characters and direction marks", 0x200B, 0x200F, 0x200A, 0x2010},
      {"separators, embeddings and overrides", 0x2028, 0x202E, 0x2027, 0x202F},
      {"invisible operators, isolates, deprecated formats", 0x2060, 0x206F, 0x205F, 0x2070},
      {"Hangul filler", 0x3164, 0x3164, 0x3163, 0x3165},
      {"zero-width no-break space", 0xFEFF, 0xFEFF, 0xFEFC, kNoNeighbour},
      {"halfwidth Hangul filler", 0xFFA0, 0xFFA0, 0xFF9F, 0xFFA1},
      {"interlinear annotation", 0xFFF9, 0xFFFB, kNoNeighbour, 0xFFFC},
      {"musical formatting", 0x1D173, 0x1D17A, 0x1D172, 0x1D17B},
      {"tags", 0xE0000, 0xE007F, kNoNeighbour, kNoNeighbour},
  };
  return classes;
}

// Picks the length by the size of `c`: U+200B takes three bytes, E2 80 8B. Nothing checks the
// range, so kNoNeighbour must be skipped by the caller.
std::string utf8Of(char32_t c) {
  std::string bytes;
  auto put = [&](char32_t bits) { bytes += static_cast<char>(bits); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return bytes;
}

std::string escapedBytes(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xE2 is negative, and shifting it would index before
    // kHex. As unsigned it gives E and 2.
    auto byte = static_cast<unsigned char>(c);
    out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
  }
  return out;
}
