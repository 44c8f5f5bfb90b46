#include "platform/state_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "tests/support/temp_dir.h"

namespace {

/// Sets an environment variable for one test and puts it back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const std::vector<std::uint8_t> kContent = {1, 2, 3, 0, 255, 9};

class PlatformStateFolder : public testing::Test {
 protected:
  TempDir dir;
  ScopedVariable state{"XDG_STATE_HOME", dir.file("deep/state")};
  StateFolder& folder = platformStateFolder();
  std::string folderPath = dir.file("deep/state/byteturn");

  std::vector<std::string> listed() {
    std::vector<std::string> names;
    EXPECT_TRUE(folder.list(names));
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Made with the folders above it, private to the user, when first needed;
// the record is there under its name, held by its writer.
TEST_F(PlatformStateFolder, CreatesThePrivateFolderAndTheRecord) {
  EXPECT_TRUE(listed().empty()) << "no folder is no record";
  EXPECT_FALSE(std::filesystem::exists(folderPath)) << "listing makes nothing";
  std::string name;
  const StateFolder::Pieces pieces = {{kContent.data(), 2}, {}, {kContent.data() + 2, 4}};
  ASSERT_TRUE(folder.create("12-34", pieces, StateFolder::Lasting::PowerCut, name));
  EXPECT_EQ(name.rfind("12-34", 0), 0u) << name;
  struct stat status;
  ASSERT_EQ(stat(folderPath.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(dir.file("deep").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.pathOf(name), folderPath + "/" + name);
  EXPECT_EQ(readBytes(folder.pathOf(name)), kContent);
  EXPECT_EQ(listed(), std::vector<std::string>{name});

  std::vector<std::uint8_t> content;
  EXPECT_EQ(folder.take(name, content).error(), StateFolder::kHeldElsewhere)
      << "its writer holds it";
  folder.release(name);
  ASSERT_TRUE(folder.take(name, content));
  EXPECT_EQ(content, kContent);
  ASSERT_TRUE(folder.remove(name));
  EXPECT_FALSE(std::filesystem::exists(folder.pathOf(name)));
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(folder.take(name, content).error(), ENOENT);
}

// Two records of one file never share a name.
TEST_F(PlatformStateFolder, RecordsOfOneFileKeepApart) {
  std::string first, second;
  ASSERT_TRUE(folder.create("1-2", {kContent}, StateFolder::Lasting::PowerCut, first));
  ASSERT_TRUE(folder.create("1-2", {{kContent.data(), 2}}, StateFolder::Lasting::PowerCut, second));
  EXPECT_NE(first, second);
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(readBytes(folder.pathOf(first)), kContent);
  EXPECT_EQ(readBytes(folder.pathOf(second)).size(), 2u);
  EXPECT_TRUE(folder.remove(first));
  EXPECT_TRUE(folder.remove(second));
}

// A record that need only outlast its writer is as whole, held and
// removable as any other.
TEST_F(PlatformStateFolder, RecordToOutlastItsWriterOnly) {
  std::string name;
  ASSERT_TRUE(folder.create("3-4", {kContent}, StateFolder::Lasting::Writer, name));
  EXPECT_EQ(readBytes(folder.pathOf(name)), kContent);
  EXPECT_EQ(listed(), std::vector<std::string>{name});
  std::vector<std::uint8_t> content;
  EXPECT_EQ(folder.take(name, content).error(), StateFolder::kHeldElsewhere);
  ASSERT_TRUE(folder.remove(name));
  EXPECT_TRUE(listed().empty());
}

// What a writer killed mid-record left is cleared away, unless its writer
// still runs and holds it.
TEST_F(PlatformStateFolder, ClearsUnfinishedRecordsNobodyHolds) {
  std::string name;
  ASSERT_TRUE(folder.create("5-6", {kContent}, StateFolder::Lasting::PowerCut, name));
  writeBytes(folderPath + "/7-8-99999.part", kContent);
  writeBytes(folderPath + "/9-a-99998.part", kContent);
  int held = open((folderPath + "/9-a-99998.part").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(listed(), std::vector<std::string>{name});
  EXPECT_FALSE(std::filesystem::exists(folderPath + "/7-8-99999.part"));
  EXPECT_TRUE(std::filesystem::exists(folderPath + "/9-a-99998.part"));
  close(held);
  EXPECT_TRUE(folder.remove(name));
}

// Where the folder cannot be made, the record cannot be written, and says why.
TEST(PlatformStateFolderPlace, RefusedWhereNoFolderCanBeMade) {
  TempDir dir;
  writeBytes(dir.file("plain"), kContent);
  ScopedVariable state("XDG_STATE_HOME", dir.file("plain"));
  std::string name;
  EXPECT_EQ(platformStateFolder().create("1-1", {kContent}, StateFolder::Lasting::PowerCut, name).error(),
            ENOTDIR);
  std::vector<std::string> names;
  EXPECT_TRUE(platformStateFolder().list(names));
  EXPECT_TRUE(names.empty());
}

// Unset or not absolute, the state home is ~/.local/state.
TEST(PlatformStateFolderPlace, DefaultsToTheHomeFolder) {
  for (std::optional<std::string> value : {std::optional<std::string>(),
                                           std::optional<std::string>("relative/state")}) {
    TempDir home;
    ScopedVariable homeVariable("HOME", home.path());
    ScopedVariable state("XDG_STATE_HOME", value);
    std::string name;
    ASSERT_TRUE(platformStateFolder().create("2-2", {kContent}, StateFolder::Lasting::PowerCut, name));
    EXPECT_EQ(platformStateFolder().pathOf(name), home.path() + "/.local/state/byteturn/" + name);
    EXPECT_TRUE(std::filesystem::exists(home.path() + "/.local/state/byteturn/" + name));
    EXPECT_TRUE(platformStateFolder().remove(name));
  }
}

}  // namespace
