// The main of every test program: GoogleTest's, once the run has a state
// folder of its own and keeps the reasons of its skipped tests. It comes
// with the test support, so no test program is built without it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"

namespace {

/// Keeps why a test skipped itself: one file per skipped test in the folder
/// BYTETURN_SKIP_RECORD_DIR names, for the list ctest prints after a run
/// (tests/support/skip_reasons.py). ctest itself shows only "(Skipped)".
class SkipRecorder : public testing::EmptyTestEventListener {
 public:
  explicit SkipRecorder(std::string folder) : folder_(std::move(folder)) {}

  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult* result = test.result();
    if (result == nullptr || !result->Skipped()) return;
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    std::string reason;
    for (int i = 0; i < result->total_part_count(); ++i) {
      const testing::TestPartResult& part = result->GetTestPartResult(i);
      if (part.skipped() && part.message() != nullptr) reason += part.message();
    }
    std::string file = name;
    for (char& c : file)
      if (c == '/') c = '_';
    std::ofstream out(folder_ + "/" + file + ".txt");
    out << name << '\n' << reason << '\n';
  }

 private:
  std::string folder_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The repair records of every conversion a test makes, in this process or
  // in a program it starts, go to a state folder of the run's own, never to
  // the user's: a record a test leaves on purpose would otherwise greet
  // every later run of byteturn on this machine. Set before any test runs,
  // and removed when they all have.
  std::optional<TempDir> stateFolder;
  try {
    stateFolder.emplace();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "no state folder for the tests: %s\n", failure.what());
    return 1;
  }
  if (::setenv("XDG_STATE_HOME", stateFolder->path().c_str(), 1) != 0) {
    std::perror("setenv XDG_STATE_HOME");
    return 1;
  }
  const char* skips = std::getenv("BYTETURN_SKIP_RECORD_DIR");
  if (skips != nullptr && *skips != '\0')
    testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder(skips));
  return RUN_ALL_TESTS();
}
