// The test main gives every run a state folder of its own before any test,
// so the records of the conversions the tests make never reach the user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/state_folder.h"

namespace {

TEST(TestMain, ConversionsKeepTheirRecordsInAStateFolderOfTheRunsOwn) {
  const char* state = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(state, nullptr) << "the user's own state folder would be used";
  const std::string folder = state;
  EXPECT_EQ(folder.rfind("/tmp/byteturn-test-", 0), 0u) << "not a folder of the run's: " << folder;
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
  EXPECT_EQ(platformStateFolder().pathOf("record.rec"), folder + "/byteturn/record.rec");
}

}  // namespace
