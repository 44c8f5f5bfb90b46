#include "platform/wide_path.h"

namespace {

bool isLeadSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isTrailSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string narrowPath(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t at = 0; at < units.size(); ++at) {
    char32_t c = units[at];
    if (isLeadSurrogate(c) && at + 1 < units.size() && isTrailSurrogate(units[at + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[at + 1] - 0xDC00);
      ++at;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::optional<std::u16string> widePath(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  bool afterLead = false;  // the last unit was a lone lead surrogate
  for (std::size_t at = 0; at < bytes.size();) {
    auto first = static_cast<unsigned char>(bytes[at]);
    std::size_t length = first < 0x80 ? 1 : first >= 0xC2 && first < 0xE0 ? 2
                                          : first >= 0xE0 && first < 0xF0 ? 3
                                          : first >= 0xF0 && first < 0xF5 ? 4
                                                                          : 0;
    if (length == 0 || at + length > bytes.size()) return std::nullopt;
    char32_t c = length == 1 ? first : first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[length] || c > 0x10FFFF) return std::nullopt;
    // A pair written as two halves would give a second form of one name.
    if (afterLead && isTrailSurrogate(c)) return std::nullopt;
    afterLead = isLeadSurrogate(c);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    at += length;
  }
  return out;
}
