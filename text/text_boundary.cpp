#include "text/text_boundary.h"

#include "text/cp932_bytes.h"

namespace {

bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t utf8Boundary(std::string_view text, std::size_t limit) {
  // A UTF-8 character has at most three continuation bytes; more than that
  // in a row is not a character, and the cut falls at the limit.
  std::size_t cut = limit;
  for (int steps = 0; steps < 4; ++steps) {
    if (!isUtf8Continuation(static_cast<unsigned char>(text[cut]))) return cut;
    if (cut == 0) break;
    --cut;
  }
  return limit;
}

std::size_t cp932Boundary(std::string_view text, std::size_t limit) {
  // Trail bytes overlap the single-byte range, so only a walk from the start
  // tells where characters begin.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t width = isCp932LeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}

}  // namespace

std::size_t characterBoundaryAtOrBelow(std::string_view text, std::size_t limit,
                                       ConsoleCharset charset) {
  if (text.size() <= limit) return text.size();
  return charset == ConsoleCharset::Cp932 ? cp932Boundary(text, limit)
                                          : utf8Boundary(text, limit);
}
