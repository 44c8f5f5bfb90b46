#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

/// Reads one answer typed at the console: white space is skipped, then an
/// optional sign and decimal digits are taken, and whatever follows them
/// stays in `input` for the next read (so two answers may share a line).
/// No value when no digits follow, or when the number does not fit in a
/// signed 32-bit integer.
std::optional<std::int32_t> readAnswer(std::FILE* input);
