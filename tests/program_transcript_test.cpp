// byteturn run as a user runs it, answers piped in: the exact bytes it prints
// and its exit status, in each console charset it is built for.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/fs.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "tests/support/expected_texts.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

// One charset the suite is built for. Both binaries of a row must print in `charset`, since
// console() converts the expected text the same way whether run() or runPlain() made the output.
struct Build {
  const char* binary;
  const char* charset;
  const char* plainBinary;  ///< the same without sanitizers, for preloads and limits
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Build's namespace. A
// failure then names the charset instead of dumping the struct's bytes.
void PrintTo(const Build& build, std::ostream* out) { *out << build.charset << " build"; }

// GoogleTest makes a new fixture for each test and each Build, so no test sees files that another
// left in `dir`.
class ProgramTranscript : public testing::TestWithParam<Build> {
 protected:
  RunResult run(const std::string& answers) {
    RunOptions options;
    options.workingDirectory = dir.path();
    return runProgram(GetParam().binary, answers, options);
  }
  // The working directory is overwritten whatever the caller set, because the answers name files
  // relative to `dir`. The caller's environment and limits pass through untouched.
  RunResult runPlain(const std::string& answers, RunOptions options) {
    options.workingDirectory = dir.path();
    return runProgram(GetParam().plainBinary, answers, options);
  }
  std::string console(const std::string& utf8) {
    return inConsoleCharset(utf8, GetParam().charset);
  }
  // The name goes through the charset conversion with the rest, which suits ASCII names. A name
  // with other bytes needs its expected text pieced together, as in NameIsEchoedAsIs.
  std::string success(int operation, const std::string& name) {
    return console(expected::transcriptUntilDialog(operation) + name + "\n\n" +
                   expected::allPhases() + expected::completion());
  }

  TempDir dir;
};

TEST_P(ProgramTranscript, ComplementSucceeds) {
  writeBytes(dir.file("data.bin"), {0x00, 0x5A, 0xFF});
  RunResult result = run("0\ndata.bin\n");
  EXPECT_EQ(result.out, success(0, "data.bin"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readBytes(dir.file("data.bin")), (Bytes{0xFF, 0xA5, 0x00}));
}

TEST_P(ProgramTranscript, AddSucceedsWithAnswersOnOneLineOrTwo) {
  // The third answer has a sign, a tab and a CR after the name, and still expects data.bin: no
  // file here carries the CR. NameLineNamesTheFileByteForByte expects the CR to count where such a
  // file exists.
  for (const char* answers : {"1\n5\ndata.bin\n", "1 5\ndata.bin\n", " +1\t5 \r\ndata.bin\r\n"}) {
    // Written anew for each answer, as the run before has changed it. 0xFE + 5 is 0x103, of which
    // the byte keeps 0x03.
    writeBytes(dir.file("data.bin"), {0xFE, 0x00, 0x10});
    RunResult result = run(answers);
    EXPECT_EQ(result.out, success(1, "data.bin")) << answers;
    EXPECT_EQ(result.exitStatus, 0) << answers;
    EXPECT_EQ(readBytes(dir.file("data.bin")), (Bytes{0x03, 0x05, 0x15})) << answers;
  }
}

// Beside each file lies one whose name is the line trimmed: only the file the
// line names, byte for byte, is converted.
TEST_P(ProgramTranscript, NameLineNamesTheFileByteForByte) {
  struct Case {
    const char* line;
    const char* named;
    const char* neighbour;
  };
  for (Case c : {Case{" lead.bin", " lead.bin", "lead.bin"}, Case{"cr.bin\r", "cr.bin\r", "cr.bin"},
                 Case{"tail.bin ", "tail.bin ", "tail.bin"}}) {
    // Both files start as 0x01, so the contents alone show which one was converted: 0xFE if it
    // was, 0x01 if not.
    writeBytes(dir.file(c.named), {0x01});
    writeBytes(dir.file(c.neighbour), {0x01});
    RunResult result = run(std::string("0\n") + c.line + "\n");
    EXPECT_EQ(result.out, success(0, c.named)) << c.line;
    EXPECT_EQ(result.exitStatus, 0) << c.line;
    EXPECT_EQ(readBytes(dir.file(c.named)), Bytes{0xFE}) << c.line;
    EXPECT_EQ(readBytes(dir.file(c.neighbour)), Bytes{0x01}) << c.line << ": the neighbour";
  }
}

TEST_P(ProgramTranscript, ValueActsModulo256) {
  struct Case {
    const char* value;
    std::uint8_t after;  // of a byte 0x10
  };
  // 300 is 256 + 44, so 0x10 becomes 0x3C. -2147483648 is a multiple of 256 and changes nothing;
  // 2147483647 ends in the byte 0xFF, which acts as -1 and gives 0x0F. These last two are the
  // limits of a 32-bit value.
  for (Case c : {Case{"300", 0x10 + 44}, Case{"-128", 0x90}, Case{"256", 0x10},
                 Case{"-2147483648", 0x10}, Case{"2147483647", 0x0F}}) {
    writeBytes(dir.file("v.bin"), {0x10});
    RunResult result = run(std::string("1\n") + c.value + "\nv.bin\n");
    EXPECT_EQ(result.exitStatus, 0) << c.value;
    EXPECT_EQ(readBytes(dir.file("v.bin")), Bytes{c.after}) << c.value;
  }
}

TEST_P(ProgramTranscript, InvalidOperationIsError01) {
  std::string before = expected::banner() + expected::credits() + expected::operationPrompt() + "\n";
  // The empty string is input that ends before any answer. No data.bin is created, because the
  // expected transcript stops before the file dialog.
  for (const char* answers : {"2\ndata.bin\n", "-1\n", "abc\n", ""}) {
    RunResult result = run(answers);
    EXPECT_EQ(result.out, console(before + expected::invalidData())) << answers;
    EXPECT_EQ(result.exitStatus, 1) << answers;
  }
}

TEST_P(ProgramTranscript, UnreadableValueIsError01AndTheFileIsUntouched) {
  std::string before = expected::banner() + expected::credits() + expected::operationPrompt() +
                       "\n" + expected::valuePrompt() + "\n";
  // Not a number, input that ends at the prompt, and a number too large for 32 bits. Each must
  // stop the run before the dialog title appears.
  for (const char* answers : {"1\nabc\ndata.bin\n", "1\n", "1\n99999999999\ndata.bin\n"}) {
    writeBytes(dir.file("data.bin"), {0x01, 0x02});
    RunResult result = run(answers);
    EXPECT_EQ(result.out, console(before + expected::invalidData())) << answers;
    EXPECT_EQ(result.exitStatus, 1) << answers;
    EXPECT_EQ(readBytes(dir.file("data.bin")), (Bytes{0x01, 0x02})) << answers;
  }
}

TEST_P(ProgramTranscript, NoFileChosenIsReport02) {
  // An empty name, input that ends where the name is due, and a name of spaces alone all count as
  // no choice.
  for (const char* answers : {"0\n\n", "0\n", "1 5\n   \n"}) {
    RunResult result = run(answers);
    // The first character of the answers is the operation's digit. For "1 5" it gives 1, which
    // makes transcriptUntilDialog add the value prompt.
    int operation = answers[0] - '0';
    EXPECT_EQ(result.out,
              console(expected::transcriptUntilDialog(operation) + expected::fileFailure(2)))
        << answers;
    EXPECT_EQ(result.exitStatus, 2) << answers;
  }
}

TEST_P(ProgramTranscript, MissingFileIsReport03) {
  RunResult result = run("0\nno-such-file\n");
  // No phase line is expected: a missing file is reported before the first phase is announced.
  EXPECT_EQ(result.out, console(expected::transcriptUntilDialog(0) + "no-such-file\n\n" +
                                expected::fileFailure(3)));
  EXPECT_EQ(result.err, console(expected::openError("No such file or directory")));
  EXPECT_EQ(result.exitStatus, 3);
}

TEST_P(ProgramTranscript, NameIsEchoedAsIs) {
  // The % sequences would be expanded if the name were ever used as a printf format. The three
  // high bytes are one character in UTF-8, so a conversion to CP932 would change them.
  std::string name = "100%d%s\xE3\x81\x82.bin";
  writeBytes(dir.file(name), {0x01});
  RunResult result = run("0\n" + name + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  // The name is the file system's bytes, never converted.
  EXPECT_EQ(result.out, console(expected::transcriptUntilDialog(0)) + name + "\n\n" +
                            console(expected::allPhases() + expected::completion()));
}

TEST_P(ProgramTranscript, FileThatCannotBeWrittenIsReport05AndUnchanged) {
  std::string path = dir.file("locked.bin");
  writeBytes(path, {0x01, 0x02, 0x03});
  // Root ignores mode bits; the immutable attribute holds even for root.
  int fd = open(path.c_str(), O_RDONLY);
  int flags = 0;
  // The order matters: the current flags are read first, the immutable bit is added to them, and
  // the sum is set, so the file's other attributes survive. For a user other than root the &&
  // stops before any ioctl, and the mode bits are used instead.
  bool immutable = geteuid() == 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  }
  RunResult result = run("0\nlocked.bin\n");
  // The attribute has to go before the test ends: not even root can remove an immutable file, so
  // the temporary folder could not be cleared.
  if (immutable) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  close(fd);
  // Every phase line comes before the failure, as the refusal is met when the file is opened for
  // writing, after loading and translating.
  EXPECT_EQ(result.out, console(expected::transcriptUntilDialog(0) + "locked.bin\n\n" +
                                expected::allPhases() + expected::fileFailure(5)));
  // Mode bits refuse with EACCES, the immutable attribute with EPERM.
  EXPECT_EQ(result.err, console(expected::openError(immutable ? "Operation not permitted"
                                                              : "Permission denied")));
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_EQ(readBytes(path), (Bytes{0x01, 0x02, 0x03}));
}

TEST_P(ProgramTranscript, FileChangedBetweenPassesIsReport04) {
  writeBytes(dir.file("data.bin"), patternBytes(500));
  RunOptions options;
  // The shim changes the file from 500 to 700 bytes during the run. The size measured by the first
  // pass then no longer fits what the second finds, so the transcript ends after the reopen line.
  options.environment = {std::string("LD_PRELOAD=") + STREAM_FAULT_SHIM,
                         "SHIM_RESIZE_PATH=" + dir.file("data.bin"), "SHIM_RESIZE_TO=700"};
  RunResult result = runPlain("0\ndata.bin\n", options);
  EXPECT_EQ(result.out, console(expected::transcriptUntilDialog(0) + "data.bin\n\n" +
                                expected::phasesThrough("file reopen...OK") +
                                expected::fileFailure(4)));
  EXPECT_EQ(result.err, console(expected::changedWhileLoading()));
  EXPECT_EQ(result.exitStatus, 4);
}

TEST_P(ProgramTranscript, MemoryThatCannotBeHadIsStatus6) {
  // Sparse, so 256 MiB of length costs hardly any disk. The limit below is half of that, and the
  // file's image cannot fit in the address space.
  makeSparseFile(dir.file("big.bin"), std::uint64_t{256} << 20);
  RunOptions options;
  options.addressSpaceLimit = 128 << 20;
  RunResult result = runPlain("0\nbig.bin\n", options);
  // The transcript breaks off at the phase that asks for memory. No error code line follows on the
  // output; the cause is on the error stream and in status 6.
  EXPECT_EQ(result.out, console(expected::transcriptUntilDialog(0) + "big.bin\n\n" +
                                expected::phasesThrough("temp data secure")));
  EXPECT_EQ(result.err, console(expected::memoryUnavailable()));
  EXPECT_EQ(result.exitStatus, 6);
}

INSTANTIATE_TEST_SUITE_P(Builds, ProgramTranscript,
                         testing::Values(Build{BYTETURN_UTF8_BINARY, "UTF-8",
                                               BYTETURN_PLAIN_BINARY},
                                         Build{BYTETURN_CP932_BINARY, "CP932",
                                               BYTETURN_CP932_PLAIN_BINARY}),
                         [](const testing::TestParamInfo<Build>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // the hyphen of "UTF-8" rules out using the charset as it is.
                           return std::string(info.param.charset) == "CP932" ? "Cp932" : "Utf8";
                         });

}  // namespace
