/*
 * Builds the quoted text byte by byte; the letter A and a line feed come out as "A\x0A".
 */
#include "tests/support/printed_bytes.h"

std::string quotedBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and spoil the shift below.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      quoted += c;
    } else {
      quoted += "\\x";
      quoted += kDigits[byte >> 4];
      quoted += kDigits[byte & 0xF];
    }
  }
  return quoted + "\"";
}
