#pragma once

#include <cstdio>
#include <optional>
#include <string>

/// A terminal for tests inside the test process: a pseudo-terminal pair in
/// raw mode whose window size the test sets, with `TERM` naming `type` for
/// the pair's lifetime. The program side is a stream; the test reads back
/// what reached the terminal.
class PseudoTerminal {
 public:
  PseudoTerminal(int columns, const char* type = "xterm");
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  /// The program's side, as a stream to write to.
  std::FILE* stream() { return stream_; }
  /// Changes the window's width, as a resize of the terminal does.
  void resize(int columns);
  /// The bytes written since the last call.
  std::string output();

 private:
  int controller_ = -1;
  std::FILE* stream_ = nullptr;
  std::optional<std::string> typeBefore_;
};
