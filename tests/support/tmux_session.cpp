/*
 * Drives a program in a detached tmux server by running one tmux command line per action through
 * the shell. Every session method goes through tmux(), which picks the server by socket_, so
 * sessions do not mix. Input methods pause briefly after sending, but that does not prove the
 * program has reacted; waitForScreen polls the captured screen for that.
 */
#include "tests/support/tmux_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and reopens it: a'b becomes 'a'\''b'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool tmuxFound() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  // The <= lets an empty last entry count: for "/bin:" the second round starts at 5, the length,
  // and looks in the current folder, as an empty PATH entry means.
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::string folder = end > at ? folders.substr(at, end - at) : ".";
    if (access((folder + "/tmux").c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

TmuxSession::TmuxSession(const std::string& shellCommand, int width, int height) {
  static int count = 0;
  // The process id separates test programs running at once, the count separates sessions within
  // one.
  socket_ = "byteturn-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  // Reading /dev/null as configuration keeps the user's own tmux settings from changing what tests
  // see.
  tmux("-f /dev/null new-session -d -x " + std::to_string(width) + " -y " +
       std::to_string(height) + " " + shellQuoted(shellCommand));
  // The status line would otherwise take a row from the program's height.
  tmux("set-option -g status off");
}

TmuxSession::~TmuxSession() { tmux("kill-server"); }

std::string TmuxSession::tmux(const std::string& arguments) {
  // The shell splits this string, so callers must quote free text. Error output is dropped and the
  // exit status ignored: a failed command just gives whatever it printed, often nothing.
  std::string command = "tmux -u -L " + socket_ + " " + arguments + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run tmux");
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

void TmuxSession::keys(const std::vector<std::string>& names) {
  std::string arguments = "send-keys";
  for (const std::string& name : names) arguments += " " + name;
  tmux(arguments);
  // Let the program take each batch before the next arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void TmuxSession::type(const std::string& text) {
  // The -- keeps text that begins with a dash from being read as an option.
  tmux("send-keys -l -- " + shellQuoted(text));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void TmuxSession::paste(const std::string& text) {
  tmux("set-buffer -b byteturn-test -- " + shellQuoted(text));
  tmux("paste-buffer -p -d -b byteturn-test");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void TmuxSession::resize(int width, int height) {
  tmux("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::string TmuxSession::screen() { return tmux("capture-pane -p"); }

std::string TmuxSession::screenWithAttributes() { return tmux("capture-pane -e -p"); }

std::string TmuxSession::format(const std::string& text) {
  std::string value = tmux("display-message -p " + shellQuoted(text));
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

bool TmuxSession::onAlternateScreen() {
  // Unquoted, the # would start a shell comment. The answer ends in a newline, so only its start
  // is compared.
  return tmux("display-message -p '#{alternate_on}'").rfind("1", 0) == 0;
}

bool TmuxSession::waitForScreen(std::string_view text, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // The screen is looked at before the clock, so even a zero timeout gets one look. Text wrapped
  // over two rows is not found.
  while (screen().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool waitForFile(const std::string& path, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  struct stat status;
  // An empty file counts as not ready, since its writer may have created it without filling it
  // yet.
  while (stat(path.c_str(), &status) != 0 || status.st_size == 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
