// byteturn's command line on the real binary: the help and the version, and
// every other argument refused before the dialogue touches anything.
#include <gtest/gtest.h>

#include "tests/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs every test once per binary listed at the end, pairing it with the charset its console text
// must be in. The fixture starts that binary in a temporary directory and hands back its output,
// error text and exit status. Expected texts are put through inConsoleCharset first, so one
// expectation serves both builds.
struct Build {
  const char* binary;
  const char* charset;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Build's namespace;
// without it a failure shows the parameter as raw bytes.
void PrintTo(const Build& build, std::ostream* out) { *out << build.charset << " build"; }

class ProgramCommandLine : public testing::TestWithParam<Build> {
 protected:
  RunResult run(std::vector<std::string> arguments, const std::string& answers = "") {
    RunOptions options;
    options.workingDirectory = dir.path();
    options.arguments = std::move(arguments);
    return runProgram(GetParam().binary, answers, options);
  }

  // Each test and parameter gets a new fixture, so no file is carried over.
  TempDir dir;
};

TEST_P(ProgramCommandLine, HelpIsTheSameTextInEveryCharset) {
  RunOptions help;
  help.arguments = {"--help"};
  RunResult utf8 = runProgram(BYTETURN_UTF8_BINARY, "", help);
  ASSERT_EQ(utf8.exitStatus, 0);
  ASSERT_NE(utf8.out.find("Usage:  byteturn [-h | --help | --version]\n"), std::string::npos);
  for (const char* option : {"--help", "-h"}) {
    // The answers are there so that a run going on into the dialogue would show in the output.
    RunResult result = run({option}, "0\ndata.bin\n");
    EXPECT_EQ(result.out, inConsoleCharset(utf8.out, GetParam().charset)) << option;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_P(ProgramCommandLine, VersionNamesTheConsoleCharset) {
  RunResult result = run({"--version"});
  EXPECT_EQ(result.out.rfind("byteturn 1.", 0), 0u) << result.out;
  EXPECT_NE(result.out.find(std::string("(console charset ") + GetParam().charset + ")\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_P(ProgramCommandLine, OtherArgumentsAreRefusedAndNothingIsTouched) {
  // Complemented, these would be FF A5 00: a conversion would change each byte.
  const Bytes content = {0x00, 0x5A, 0xFF};
  writeBytes(dir.file("data.bin"), content);
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"data.bin"}, {"--help", "data.bin"}, {"-x"}, {"--"}}) {
    // Answers that would convert the file if the dialogue ran.
    RunResult result = run(arguments, "0\ndata.bin\n");
    EXPECT_EQ(result.out, "") << arguments[0];
    EXPECT_EQ(result.exitStatus, 64);
    // The first newline is the last character, so exactly one line. Empty text passes too, npos
    // equalling size() - 1; the next check excludes it.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find("usage: byteturn"), std::string::npos) << result.err;
  }
  EXPECT_EQ(readBytes(dir.file("data.bin")), content);
}

TEST_P(ProgramCommandLine, HelpThatCannotBeWrittenIsAFailure) {
  RunOptions options;
  // The word after the command string becomes $0, and exec makes the shell's exit status the
  // program's own. Writes to /dev/full fail with ENOSPC.
  options.arguments = {"-c", "exec \"$0\" --help > /dev/full", GetParam().binary};
  RunResult result = runProgram("/bin/sh", "", options);
  EXPECT_EQ(result.exitStatus, 74);
  EXPECT_NE(result.err.find(inConsoleCharset("書き込みエラー: No space left on device\n",
                                             GetParam().charset)),
            std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, ProgramCommandLine,
                         testing::Values(Build{BYTETURN_UTF8_BINARY, "UTF-8"},
                                         Build{BYTETURN_CP932_BINARY, "CP932"}));

}  // namespace
