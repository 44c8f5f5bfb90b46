/*
 * Returns the milliseconds since Windows started, in 64 bits.
 */
#include "platform/clock.h"

#include <windows.h>

std::uint64_t monotonicMilliseconds() { return GetTickCount64(); }
