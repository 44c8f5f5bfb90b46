/*
 * Runs the reply function over a table of command lines and checks the texts and status it
 * returns. Each row names the kind of reply it expects, and the switch holds the checks for that
 * kind. Nothing is printed by the code under test here, because the replies are inspected as plain
 * values.
 */
#include "dialogue/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "conversion/console_report.h"
#include "tests/support/printed_bytes.h"

namespace {

// Selects the branch of checks in the test body; a new kind of reply needs a value here and a case
// there.
enum class Expect { Dialogue, Help, Version, UsageError };

struct CommandLineCase {
  std::vector<const char*> arguments;
  Expect expect;
  const char* named = "";  ///< for a usage error: the argument the report names
};

// Shows a failing row as the command line it stands for, with each argument quoted so that empty
// ones and control bytes can be seen.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
  *out << "byteturn";
  for (const char* argument : c.arguments) *out << " " << quotedBytes(argument);
}

class ReplyToCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(ReplyToCommandLine, AnswersOnlyHelpAndVersion) {
  const CommandLineCase& c = GetParam();
  CommandLineReply reply = replyToCommandLine(c.arguments);
  // Checked for every row, so help, version and usage errors are also shown not to start the
  // dialogue.
  EXPECT_EQ(reply.runDialogue, c.expect == Expect::Dialogue);
  switch (c.expect) {
    case Expect::Dialogue:
      EXPECT_EQ(reply.out, "");
      EXPECT_EQ(reply.err, "");
      break;
    // The opening must stand at position 0, while later parts are searched for anywhere, so the
    // wording between them can change. Status numbers are sought with a space on both sides, so 64
    // is not found inside a longer number.
    case Expect::Help:
      EXPECT_EQ(reply.exitStatus, 0);
      EXPECT_EQ(reply.out.rfind("使い方: byteturn [-h | --help | --version]\n"
                                "Usage:  byteturn [-h | --help | --version]\n", 0),
                0u)
          << reply.out;
      EXPECT_NE(reply.out.find("man byteturn"), std::string::npos);
      // Every status the program itself ends with is told.
      for (int status : {kUsageStatus, kOutputFailedStatus, kOtherUsersRightsStatus})
        EXPECT_NE(reply.out.find(" " + std::to_string(status) + " "), std::string::npos)
            << status << " missing from\n" << reply.out;
      EXPECT_EQ(reply.err, "");
      break;
    case Expect::Version:
      EXPECT_EQ(reply.exitStatus, 0);
      // Ties the major version to 1; moving to another one means changing this line.
      EXPECT_EQ(reply.out.rfind("byteturn 1.", 0), 0u) << reply.out;
      // Expects a build whose console charset is UTF-8; a CP932 build would end this line
      // differently.
      EXPECT_TRUE(reply.out.ends_with(" (console charset UTF-8)\n")) << reply.out;
      EXPECT_EQ(std::count(reply.out.begin(), reply.out.end(), '\n'), 1) << reply.out;
      EXPECT_EQ(reply.err, "");
      break;
    case Expect::UsageError:
      EXPECT_EQ(reply.exitStatus, kUsageStatus);
      EXPECT_EQ(reply.out, "");
      // One line break in the whole text, together with a line break as its last character, means
      // exactly one complete line.
      EXPECT_EQ(std::count(reply.err.begin(), reply.err.end(), '\n'), 1) << reply.err;
      EXPECT_EQ(reply.err.back(), '\n');
      // The quotes are part of the search, so the empty argument is looked for as ''. Without them
      // an empty name would be found in any text.
      EXPECT_NE(reply.err.find(std::string("'") + c.named + "'"), std::string::npos) << reply.err;
      EXPECT_NE(reply.err.find("usage: byteturn [-h | --help | --version]"), std::string::npos);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReplyToCommandLine,
    testing::Values(
        CommandLineCase{{}, Expect::Dialogue}, CommandLineCase{{"--help"}, Expect::Help},
        CommandLineCase{{"-h"}, Expect::Help}, CommandLineCase{{"--version"}, Expect::Version},
        // A file name is never taken from the command line: the dialog chooses it.
        CommandLineCase{{"data.bin"}, Expect::UsageError, "data.bin"},
        CommandLineCase{{"-"}, Expect::UsageError, "-"},
        CommandLineCase{{"--"}, Expect::UsageError, "--"},
        CommandLineCase{{""}, Expect::UsageError, ""},
        CommandLineCase{{"-v"}, Expect::UsageError, "-v"},
        CommandLineCase{{"-help"}, Expect::UsageError, "-help"},
        CommandLineCase{{"--HELP"}, Expect::UsageError, "--HELP"},
        CommandLineCase{{"--version=2"}, Expect::UsageError, "--version=2"},
        CommandLineCase{{"-hv"}, Expect::UsageError, "-hv"},
        // Only one request at a time, and nothing after it.
        CommandLineCase{{"--help", "data.bin"}, Expect::UsageError, "data.bin"},
        CommandLineCase{{"--version", "--help"}, Expect::UsageError, "--help"},
        CommandLineCase{{"data.bin", "--help"}, Expect::UsageError, "data.bin"},
        // The report stays one line whatever the argument holds.
        CommandLineCase{{"a\nb\r\tc"}, Expect::UsageError, "a?b??c"}));

}  // namespace
