// Keeps why a test skipped itself: one file per skipped test in the folder
// BYTETURN_SKIP_RECORD_DIR names, for the list ctest prints after a run
// (tests/support/skip_reasons.py). ctest itself shows only "(Skipped)".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace {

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

[[maybe_unused]] const bool kRegistered = [] {
  const char* folder = std::getenv("BYTETURN_SKIP_RECORD_DIR");
  if (folder != nullptr && *folder != '\0')
    testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder(folder));
  return true;
}();

}  // namespace
