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

  /// From here on a fatal or terminating signal first gives the terminal
  /// its settings back and leaves every mode the dialog sets (mouse
  /// reporting when `mouseReporting`, keypad transmit, marked pastes, the
  /// hidden cursor, the alternate screen), then takes its usual effect.
  /// REQUIRES: the screen library holds the terminal's description.
  void watchSignals(bool mouseReporting);

  /// Puts the keyboard in keypad transmit mode, which the key strings of
  /// the terminal's description are for, asks for pastes to be marked, and
  /// with `mouseReporting` for mouse reports in the SGR form (any column).
  void enterModes(bool mouseReporting);
  /// Leaves keypad transmit mode, marked pastes and mouse reporting; the
  /// screen library gives back the rest when it ends.
  void leaveModes();
  /// Throws away what the terminal sent and nobody read, after waiting
  /// briefly for what is on its way (the release of the click that chose).
  void discardPendingInput();
};
