#pragma once

#include <string_view>

/// True when `pattern` holds a wildcard ('*' or '?').
bool hasWildcard(std::string_view pattern);

/// Matches `name` against `pattern`, both raw bytes, character by character:
/// '*' in the pattern stands for any run of characters (none included), '?'
/// for exactly one, and every other character for itself, letters in either
/// case where the list's order takes them alike (smallLetterOf: "*.txt"
/// shows A.TXT, "é*" shows École).
/// A character is a whole UTF-8 sequence; a byte that starts none is a
/// character of its own. "*.*" matches every name, dot or not, as in the
/// desktop dialogs.
bool matchesWildcard(std::string_view pattern, std::string_view name);
