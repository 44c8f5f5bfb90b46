#include "conversion/memory_reserve.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Enough for the exception, the unwinding and the report, many times over.
constexpr std::size_t kReserveSize = 64 * 1024;

void* gReserve = nullptr;

void onRefusedRequest() {
  std::free(gReserve);
  gReserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool setAsideMemoryReserve() {
  gReserve = std::malloc(kReserveSize);
  if (gReserve == nullptr) return false;
  // Touched, so its pages are the program's before they are needed.
  std::memset(gReserve, 0, kReserveSize);
  std::set_new_handler(onRefusedRequest);
  return true;
}
