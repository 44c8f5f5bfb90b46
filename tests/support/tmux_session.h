#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

/// A terminal for end-to-end tests: a private tmux server running one
/// shell command in a window of a fixed size.
class TmuxSession {
 public:
  TmuxSession(const std::string& shellCommand, int width, int height);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  /// Sends tmux key names (Enter, Down, Escape, C-c ...).
  void keys(const std::vector<std::string>& names);
  /// Types `text` literally.
  void type(const std::string& text);
  /// Pastes `text` as a terminal does, marked at both ends where the
  /// program asked for that.
  void paste(const std::string& text);
  void resize(int width, int height);

  /// The visible screen, one line per row.
  std::string screen();
  /// The visible screen with its colours and attributes as escape sequences.
  std::string screenWithAttributes();
  /// True while the program shows the alternate screen.
  bool onAlternateScreen();
  /// A tmux format expanded for the pane, such as "#{keypad_flag}".
  std::string format(const std::string& text);
  /// Waits until the screen holds `text`; false on time-out. The limit is
  /// far above what the slowest machine takes, busy or not: a wait that
  /// succeeds ends as soon as the text is there.
  bool waitForScreen(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(120));

 private:
  std::string tmux(const std::string& arguments);
  std::string socket_;
};

/// True when a tmux program is on the PATH; the terminal tests skip without it.
bool tmuxFound();

/// `text` quoted for a POSIX shell.
std::string shellQuoted(const std::string& text);

/// Waits until the file at `path` exists and is not empty; false on time-out.
bool waitForFile(const std::string& path,
                 std::chrono::milliseconds timeout = std::chrono::seconds(120));
