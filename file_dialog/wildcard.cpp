#include "file_dialog/wildcard.h"

#include <vector>

#include "file_dialog/name_order.h"
#include "text/utf8_sequence.h"

namespace {

std::vector<std::string_view> charactersOf(std::string_view text) {
  std::vector<std::string_view> characters;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = utf8SequenceLength(text, at);
    characters.push_back(text.substr(at, length));
    at += length;
  }
  return characters;
}

/// The same character, letters in either case alike, as the list's order
/// takes them.
bool sameCharacter(std::string_view a, std::string_view b) {
  std::size_t length = 0;
  return a == b || smallLetterAt(a, 0, length) == smallLetterAt(b, 0, length);
}

}  // namespace

bool hasWildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool matchesWildcard(std::string_view patternText, std::string_view nameText) {
  if (patternText == "*.*") return true;
  std::vector<std::string_view> pattern = charactersOf(patternText);
  std::vector<std::string_view> name = charactersOf(nameText);
  // Greedy match that backs up to the last '*' on a mismatch.
  std::size_t p = 0, n = 0, star = pattern.size(), resume = 0;
  while (n < name.size()) {
    // A '*' in the pattern is a wildcard even where the name holds a '*'.
    if (p < pattern.size() && pattern[p] == "*") {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == "?" || sameCharacter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != pattern.size()) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == "*") ++p;
  return p == pattern.size();
}
