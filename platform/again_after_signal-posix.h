#pragma once

#include <cerrno>

/// Makes a system call again for as long as a signal cuts it short, so no
/// caller outside the platform files ever sees EINTR.
template <typename Call>
auto again(Call call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}
