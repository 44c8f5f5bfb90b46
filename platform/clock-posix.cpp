/*
 * Joins the monotonic clock's seconds and nanoseconds into milliseconds, rounded down: 2 s and
 * 5,999,999 ns give 2005.
 */
#include "platform/clock.h"

#include <time.h>

std::uint64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
