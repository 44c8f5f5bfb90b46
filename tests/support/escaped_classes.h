#pragma once

#include <string>
#include <vector>

/// A class of characters that a name shown on a terminal must not hold as
/// they are, from its first member to its last, and a visible character on
/// either side of it (kNoNeighbour where the one beside is unassigned or of
/// a class of its own).
struct EscapedClass {
  const char* what;
  char32_t first, last;
  char32_t before, after;
};

inline constexpr char32_t kNoNeighbour = 0xFFFFFFFF;

/// Every such class: the controls, and the invisible and direction-changing
/// format characters.
const std::vector<EscapedClass>& escapedClasses();

/// `c` in UTF-8.
std::string utf8Of(char32_t c);

/// Every byte of `bytes` as \xNN, as the dialog escapes them.
std::string escapedBytes(const std::string& bytes);
