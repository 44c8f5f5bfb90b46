#pragma once

/// Gives the terminal back as it was found however the dialog ends, a fatal
/// or terminating signal included. One guard at a time.
class TerminalGuard {
 public:
  /// Remembers the settings of the terminal at `fd` and how the signals are
  /// handled, before the screen is taken.
  explicit TerminalGuard(int fd);
  /// The signals get back the actions they had before the screen library
  /// and `watchSignals` changed them. REQUIRES: the screen is gone.
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  /// From here on a fatal signal first gives the terminal its settings, its
  /// main screen and its cursor back, then takes its usual effect.
  /// REQUIRES: the screen library holds the terminal's description.
  void watchSignals();
};
