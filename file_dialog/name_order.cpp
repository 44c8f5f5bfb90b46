#include "file_dialog/name_order.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char folded(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

/// Compares the runs of digits at `i` and `j`, moving past them: by value,
/// whatever zeros lead. Negative, zero or positive.
int compareNumbers(std::string_view a, std::size_t& i, std::string_view b, std::size_t& j) {
  while (i < a.size() && a[i] == '0' && i + 1 < a.size() && isDigit(a[i + 1])) ++i;
  while (j < b.size() && b[j] == '0' && j + 1 < b.size() && isDigit(b[j + 1])) ++j;
  std::size_t aEnd = i, bEnd = j;
  while (aEnd < a.size() && isDigit(a[aEnd])) ++aEnd;
  while (bEnd < b.size() && isDigit(b[bEnd])) ++bEnd;
  int order = 0;
  if (aEnd - i != bEnd - j) {
    order = aEnd - i < bEnd - j ? -1 : 1;
  } else {
    int compared = a.substr(i, aEnd - i).compare(b.substr(j, bEnd - j));
    order = compared < 0 ? -1 : compared > 0 ? 1 : 0;
  }
  i = aEnd;
  j = bEnd;
  return order;
}

}  // namespace

bool comesBefore(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      if (int order = compareNumbers(a, i, b, j); order != 0) return order < 0;
      continue;
    }
    if (folded(a[i]) != folded(b[j])) return folded(a[i]) < folded(b[j]);
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();  // the shorter first
  return a < b;
}
