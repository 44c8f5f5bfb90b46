#pragma once

#include <string>
#include <string_view>

/// `bytes` in double quotes as a test's parameter shows them: printable ASCII
/// as it is, every other byte (the quote and the backslash too) as \xNN. The
/// test names made from them are then the same in every build and readable
/// on any terminal.
std::string quotedBytes(std::string_view bytes);
