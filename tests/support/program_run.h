#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

/// How a run of a program ended and what it printed.
struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  ///< -1 when it ended by a signal
  int signal = 0;       ///< the signal that ended it, or 0
  bool timedOut = false;
};

struct RunOptions {
  std::string workingDirectory;          ///< empty: the test's own
  /// NAME=VALUE added to the test's, each replacing the test's own. Without
  /// XDG_STATE_HOME the run has a fresh state folder of its own.
  std::vector<std::string> environment;
  long long addressSpaceLimit = 0;       ///< bytes; 0: none
  long long fileSizeLimit = 0;           ///< bytes; 0: none
  long long fileSizeHardLimit = 0;       ///< bytes; 0: as fileSizeLimit; -1: none
  std::chrono::milliseconds timeout{60000};
  std::vector<std::string> arguments;    ///< after the program's name
  std::string joinGroup;                 ///< a control group's cgroup.procs to join; empty: none
};

/// A program started with `input` on its standard input (then closed) and
/// its standard output and error captured.
class ProgramRun {
 public:
  ProgramRun(const std::string& binary, std::string_view input, const RunOptions& options = {});
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  /// Collects output until standard output holds `text`; false on time-out
  /// or when the program ended first.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout);

  void sendSignal(int signal);
  pid_t pid() const { return pid_; }

  /// Waits for the end (killing the program at the time-out).
  RunResult finish();

 private:
  /// Reads what is ready, waiting at most `wait`; false once both streams ended.
  bool pump(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  RunResult result_;
  std::unique_ptr<TempDir> state_;  ///< the run's own state folder, unless the test names one
};

/// Runs `binary` to its end with `input` piped in.
RunResult runProgram(const std::string& binary, std::string_view input,
                     const RunOptions& options = {});
