#pragma once

#include <string_view>

/// True when `pattern` holds a wildcard ('*' or '?').
bool hasWildcard(std::string_view pattern);

/// Matches `name` against `pattern`, where '*' stands for any run of bytes
/// and '?' for any one byte. "*.*" matches every name, dot or not, as in the
/// desktop dialogs.
bool matchesWildcard(std::string_view pattern, std::string_view name);
