#pragma once

#include <cstdint>

/// The file is written, read back and put back in pieces this large: a
/// call's cost is lost in its bytes, the progress shows between two pieces,
/// and a helper is worth its start for one.
inline constexpr std::uint64_t kFilePiece = std::uint64_t{8} << 20;
