/*
 * Turns the bytes of a name into text a terminal can print, walking them once from the start in
 * the charset given. The UTF-8 walk decides by code point and remembers the one before, since a
 * joiner depends on both neighbours; the CP932 walk decides by byte or byte pair. Both copy what
 * may stay and write the rest as hex escapes, keeping no state between calls.
 */
#include "text/inert_text.h"

#include "text/cp932_bytes.h"
#include "text/utf8_sequence.h"

namespace {

// Both ends belong to the range, so a lone character has first equal to last.
struct Range {
  char32_t first, last;
};

// Invisible and formatting characters besides the controls.
constexpr Range kInvisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
    {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF9, 0xFFFB},   {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
};

// The high half of the byte comes first: 0x1B gives \x1B.
void appendEscaped(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void appendEscaped(std::string& out, std::string_view bytes) {
  for (char byte : bytes) appendEscaped(out, static_cast<unsigned char>(byte));
}

bool isPictograph(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2300 && c <= 0x23FF) ||
         (c >= 0x2600 && c <= 0x27BF) || c == 0x2B50 || c == 0x2B55;
}

/// The code point at `at`, or 0 where the bytes there form none.
char32_t codePointAt(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return 0;
  std::size_t length = utf8SequenceLength(bytes, at);
  // A length of 1 on a byte from 0x80 up marks a malformed sequence, as ASCII alone takes one byte
  // in UTF-8.
  if (length == 1 && static_cast<unsigned char>(bytes[at]) >= 0x80) return 0;
  return utf8CodePoint(bytes, at, length);
}

std::string inertUtf8(std::string_view bytes) {
  std::string out;
  char32_t before = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = utf8SequenceLength(bytes, at);
    std::string_view character = bytes.substr(at, length);
    bool formsNone = length == 1 && static_cast<unsigned char>(bytes[at]) >= 0x80;
    char32_t c = formsNone ? 0 : utf8CodePoint(bytes, at, length);
    // Past the end the next code point is 0, no pictograph, so a trailing joiner is escaped as
    // \xE2\x80\x8D.
    bool joiner = !formsNone && joinsPictographs(before, c, codePointAt(bytes, at + length));
    if (formsNone || (mustBeEscaped(c) && !joiner))
      appendEscaped(out, character);
    else
      out += character;
    before = c;
    at += length;
  }
  return out;
}

std::string inertCp932(std::string_view bytes) {
  // Trail bytes are never controls; a lead byte without its trail, and the
  // bytes CP932 leaves undefined, form no character.
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (isCp932LeadByte(byte) && at + 1 < bytes.size() &&
        isCp932TrailByte(static_cast<unsigned char>(bytes[at + 1]))) {
      // The pair is copied whole, so in 0x83 0x5C the second byte is not taken for a backslash.
      out += bytes.substr(at, 2);
      at += 2;
      continue;
    }
    bool single = (byte >= 0x20 && byte < 0x7F) || (byte >= 0xA1 && byte <= 0xDF);
    if (single)
      out += static_cast<char>(byte);
    else
      appendEscaped(out, byte);
    // Just one byte is passed, so after a lone lead byte the next is judged itself: 0x81 0x0A
    // gives \x81\x0A.
    ++at;
  }
  return out;
}

}  // namespace

bool mustBeEscaped(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  for (const Range& range : kInvisible)
    if (c >= range.first && c <= range.last) return true;
  return false;
}

bool joinsPictographs(char32_t before, char32_t c, char32_t after) {
  // A pictograph may carry a presentation selector before the joiner.
  return c == 0x200D && (isPictograph(before) || before == 0xFE0F) && isPictograph(after);
}

std::string inertText(std::string_view bytes, ConsoleCharset charset) {
  return charset == ConsoleCharset::Cp932 ? inertCp932(bytes) : inertUtf8(bytes);
}
