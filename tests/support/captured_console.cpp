/*
 * Keeps a console's streams in memory through open_memstream. Buffer and size are current only
 * after a flush, and the buffer is freed after the close.
 */
#include "tests/support/captured_console.h"

#include <cstdlib>
#include <stdexcept>

CapturedConsole::Captured::Captured() : stream(open_memstream(&data, &size)) {
  if (stream == nullptr) throw std::runtime_error("open_memstream");
}

CapturedConsole::Captured::~Captured() {
  std::fclose(stream);
  std::free(data);
}

std::string CapturedConsole::Captured::text() {
  std::fflush(stream);
  return std::string(data, size);
}

CapturedConsole::CapturedConsole() = default;
CapturedConsole::~CapturedConsole() = default;
