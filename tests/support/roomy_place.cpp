/*
 * Picks the first of two folders whose free space covers a file and a 64 MiB margin.
 */
#include "tests/support/roomy_place.h"

#include <sys/statvfs.h>

namespace {

// Some room left over for everything else that runs meanwhile.
constexpr std::uint64_t kMargin = std::uint64_t{64} << 20;

const char* const kPlaces[] = {"/dev/shm", BYTETURN_TEST_SCRATCH_DIR};

std::uint64_t freeBytes(const char* place) {
  struct statvfs status;
  // A place that cannot be queried counts as full.
  if (statvfs(place, &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

}  // namespace

std::string placeWithRoomFor(std::uint64_t bytes) {
  for (const char* place : kPlaces)
    if (freeBytes(place) >= bytes + kMargin) return place;
  return "";
}

std::string noRoomFor(std::uint64_t bytes) {
  std::string why = "no room for a file of " + std::to_string(bytes >> 20) + " MiB:";
  // Shows free space without the margin: 120 MiB free is still too little for a 100 MiB file,
  // which needs 164.
  for (const char* place : kPlaces)
    why += std::string(" ") + place + " has " + std::to_string(freeBytes(place) >> 20) + " MiB free;";
  return why;
}
