#pragma once

#include <cstddef>
#include <string_view>

#include "platform/console.h"

/// The longest prefix of `text` of at most `limit` bytes that does not end
/// inside a character of `charset`. Bytes that do not form characters are
/// taken one by one, so broken text is still cut close to the limit.
std::size_t characterBoundaryAtOrBelow(std::string_view text, std::size_t limit,
                                       ConsoleCharset charset);
