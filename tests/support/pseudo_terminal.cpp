/*
 * Opens a pseudo-terminal pair inside this process and wraps one side in a stdio stream. Bytes
 * written to that stream are flushed and read back from the controlling side by output(). TERM is
 * process-wide, so construction replaces it and destruction restores it.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

PseudoTerminal::PseudoTerminal(int columns, const char* type) {
  controller_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  int side = open(ptsname(controller_), O_RDWR | O_NOCTTY);
  if (side < 0) throw std::runtime_error("cannot open the pseudo-terminal's other side");
  termios modes{};
  tcgetattr(side, &modes);
  cfmakeraw(&modes);  // bytes reach the test as written
  tcsetattr(side, TCSANOW, &modes);
  stream_ = fdopen(side, "w");
  // Without this, the read loop in output() would block once the terminal is drained instead of
  // ending.
  fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
  resize(columns);
  // Copied before setenv, which may invalidate getenv's pointer; left empty, it makes the
  // destructor unset TERM.
  if (const char* before = std::getenv("TERM")) typeBefore_ = before;
  setenv("TERM", type, 1);
}

PseudoTerminal::~PseudoTerminal() {
  if (typeBefore_)
    setenv("TERM", typeBefore_->c_str(), 1);
  else
    unsetenv("TERM");
  std::fclose(stream_);
  close(controller_);
}

void PseudoTerminal::resize(int columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(controller_, TIOCSWINSZ, &size);
}

std::string PseudoTerminal::output() {
  std::fflush(stream_);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(controller_, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}
