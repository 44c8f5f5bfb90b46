#pragma once

#include <cstdio>
#include <cstdlib>

/// Stops the run with `what` when a property does not hold, so the fuzzer
/// keeps the input that broke it.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}
