#pragma once

#include <cstdint>
#include <string>

/// Where a test may make a file that will hold `bytes` bytes once written:
/// /dev/shm when it has the room (it is fast), else the build directory.
/// Empty when neither has the room; noRoomFor then says why, for a skip.
std::string placeWithRoomFor(std::uint64_t bytes);
std::string noRoomFor(std::uint64_t bytes);
