#pragma once

/// True for the bytes that start a two-byte character of CP932.
inline bool isCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

/// True for the bytes that can end a two-byte character of CP932; they
/// overlap the single-byte range, so only a walk from the start tells them.
inline bool isCp932TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}
