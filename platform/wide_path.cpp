#include "platform/wide_path.h"

namespace {

bool isLeadSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isTrailSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

constexpr WideUnit kReplacement = 0xFFFD;

/// The units of `bytes` into `out`; false at the first byte that starts no
/// unit's encoding, with `at` on it. The one reading both conversions share,
/// so what is refused for a file is what is marked when shown.
bool readUnits(std::string_view bytes, std::size_t& at, bool& afterLead, WideName& out) {
  while (at < bytes.size()) {
    auto first = static_cast<unsigned char>(bytes[at]);
    std::size_t length = first < 0x80 ? 1 : first >= 0xC2 && first < 0xE0 ? 2
                                          : first >= 0xE0 && first < 0xF0 ? 3
                                          : first >= 0xF0 && first < 0xF5 ? 4
                                                                          : 0;
    if (length == 0 || at + length > bytes.size()) return false;
    char32_t c = length == 1 ? first : first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[length] || c > 0x10FFFF) return false;
    // A pair written as two halves would give a second form of one name.
    if (afterLead && isTrailSurrogate(c)) return false;
    afterLead = isLeadSurrogate(c);
    if (c >= 0x10000) {
      out += static_cast<WideUnit>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<WideUnit>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<WideUnit>(c);
    }
    at += length;
  }
  return true;
}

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

std::string narrowPath(WideNameView units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t at = 0; at < units.size(); ++at) {
    char32_t c = static_cast<char16_t>(units[at]);
    if (isLeadSurrogate(c) && at + 1 < units.size() &&
        isTrailSurrogate(static_cast<char16_t>(units[at + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(units[at + 1]) - 0xDC00);
      ++at;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::optional<WideName> widePath(std::string_view bytes) {
  WideName out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  bool afterLead = false;
  if (!readUnits(bytes, at, afterLead, out)) return std::nullopt;
  return out;
}

WideName shownWidePath(std::string_view bytes) {
  WideName out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  bool afterLead = false;  // the last unit was a lone lead surrogate
  while (!readUnits(bytes, at, afterLead, out)) {
    out += kReplacement;
    afterLead = false;
    ++at;
  }
  return out;
}
