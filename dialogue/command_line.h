#pragma once

#include <optional>
#include <span>
#include <string>

/// Exit status of a command line byteturn does not take (the usual "usage"
/// status of command-line tools).
inline constexpr int kUsageStatus = 64;

/// Exit status when the help or the version could not be written out.
inline constexpr int kOutputFailedStatus = 74;

/// What byteturn does with its command line. Every choice is made at the
/// console and in the dialog, so the only arguments it knows ask for its help
/// or its version; anything else is refused before the dialogue begins.
struct CommandLineReply {
  bool runDialogue = false;  ///< no arguments: the dialogue runs as it always does
  std::string out;           ///< for standard output
  std::string err;           ///< for standard error (one line)
  int exitStatus = 0;        ///< the run's status when the dialogue does not run
};

/// The reply to `arguments`, the command line after the program's name.
CommandLineReply replyToCommandLine(std::span<const char* const> arguments);

/// Answers the command line of `main`: no value when the dialogue should run,
/// otherwise the exit status after the help, the version or the usage error
/// has been written.
std::optional<int> answerCommandLine(int argc, const char* const* argv);
