#include "platform/state_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/state_records.h"
#include "tests/support/scratch_file_system.h"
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

/// `bytes` after a record's mark, as every record begins.
std::vector<std::uint8_t> marked(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> content(std::begin(StateFolder::kRecordMark),
                                    std::end(StateFolder::kRecordMark));
  content.insert(content.end(), bytes.begin(), bytes.end());
  return content;
}

// What a writer killed mid-record left is cleared away, unless its writer
// still runs and holds it. Only what this program made goes: the user's own
// plain file that begins as a record does; a name alone proves nothing.
TEST_F(PlatformStateFolder, ClearsUnfinishedRecordsNobodyHolds) {
  std::string name;
  ASSERT_TRUE(folder.create("5-6", {kContent}, StateFolder::Lasting::PowerCut, name));
  writeBytes(folderPath + "/7-8-99999.part", marked(kContent));
  writeBytes(folderPath + "/9-a-99998.part", marked(kContent));
  writeBytes(folderPath + "/b-c-99997.part", kContent);  // no mark: not ours
  writeBytes(dir.file("elsewhere"), marked(kContent));
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (folderPath + "/d-e-99996.part").c_str()), 0);
  std::vector<std::string> kept = {"9-a-99998.part", "b-c-99997.part", "d-e-99996.part"};
  if (geteuid() != 0 && systemTestsRequired())
    ADD_FAILURE() << "required: giving a file away needs root";
  if (geteuid() == 0) {
    writeBytes(folderPath + "/f-0-99995.part", marked(kContent));
    ASSERT_EQ(chown((folderPath + "/f-0-99995.part").c_str(), 65534, 65534), 0);
    kept.push_back("f-0-99995.part");
  }
  int held = open((folderPath + "/9-a-99998.part").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(listed(), std::vector<std::string>{name});
  EXPECT_FALSE(std::filesystem::exists(folderPath + "/7-8-99999.part"));
  for (const std::string& left : kept)
    EXPECT_TRUE(std::filesystem::symlink_status(folderPath + "/" + left).type() !=
                std::filesystem::file_type::not_found)
        << left;
  EXPECT_EQ(readBytes(dir.file("elsewhere")), marked(kContent));
  close(held);
  EXPECT_TRUE(folder.remove(name));
}

// What is a record, or one still being written, goes by its name alone:
// the file's two numbers in hex, its writer's number and, for a record whose
// first name was taken, the try; nothing else is this program's, whatever
// it holds. Each file here begins as a record does, so only its name tells.
TEST_F(PlatformStateFolder, WhatIsARecordGoesByItsName) {
  struct Case {
    const char* name;
    bool listed;   ///< as a record
    bool cleared;  ///< as what a killed writer left
  };
  const Case cases[] = {
      {"803-1f2e-4242.rec", true, false},
      {"803-1f2e-4242-1.rec", true, false},      // a later try, where the first name was taken
      {"0-0-1.rec", true, false},
      {"803-1f2e-4242.part", false, true},
      {".rec", false, false},                    // the ending alone
      {".part", false, false},
      {"-.rec", false, false},
      {"803-1f2e.rec", false, false},            // fewer parts
      {"803.rec", false, false},
      {"803-1f2e.part", false, false},
      {"803-1f2e-4242-1-2.rec", false, false},   // more parts
      {"803-1f2e-4242-1.part", false, false},    // an unfinished record has no try
      {"803--4242.rec", false, false},           // an empty part
      {"803-1f2e-4242-.rec", false, false},
      {"803-1F2E-4242.rec", false, false},       // hex as this program never writes it
      {"803-1f2e-42x2.rec", false, false},       // a writer that is no number
      {"803-1f2e-4242-a.rec", false, false},
      {"notes.rec", false, false},               // another program's
      {"download.part", false, false},
      {"803-1f2e-4242.rec.part", false, false},
      {"803-1f2e-4242.part.rec", false, false},
      {"803-1f2e-4242.REC", false, false},
      {"803-1f2e-4242.rec~", false, false},
  };
  std::filesystem::create_directories(folderPath);
  std::vector<std::string> records;
  for (const Case& c : cases) {
    writeBytes(folderPath + "/" + c.name, marked(kContent));
    if (c.listed) records.push_back(c.name);
  }
  std::sort(records.begin(), records.end());
  EXPECT_EQ(listed(), records);
  EXPECT_EQ(folder.passedOver(), 0u);
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::exists(folderPath + "/" + c.name), !c.cleared) << c.name;
    EXPECT_EQ(state_records::isRecord(c.name), c.listed) << c.name;
    EXPECT_EQ(state_records::isUnfinished(c.name), c.cleared) << c.name;
  }
  // A record is only ever made under such a name: its stem is the file's
  // two numbers in hex, and nothing else.
  struct Stem {
    const char* stem;
    bool made;
  };
  for (const Stem& s : {Stem{"803-1f2e", true}, Stem{"0-0", true}, Stem{"803", false},
                        Stem{"803-1f2e-1", false}, Stem{"", false}, Stem{"-", false},
                        Stem{"803-1F2E", false}, Stem{"check", false}}) {
    std::string name;
    IoStatus created = folder.create(s.stem, {kContent}, StateFolder::Lasting::Writer, name);
    EXPECT_EQ(created.ok(), s.made) << s.stem;
    if (!created) {
      EXPECT_EQ(created.error(), EINVAL) << s.stem;
      continue;
    }
    EXPECT_TRUE(state_records::isRecord(name)) << name;
    EXPECT_EQ(name.rfind(std::string(s.stem) + "-", 0), 0u) << name;
    EXPECT_TRUE(folder.remove(name));
  }
}

// A record that is not the user's own plain file (a link to one, another
// user's, one with a second name) is passed over, counted, never taken.
TEST_F(PlatformStateFolder, PassesOverRecordsNotTheUsersOwn) {
  std::string name;
  ASSERT_TRUE(folder.create("5-6", {kContent}, StateFolder::Lasting::PowerCut, name));
  folder.release(name);
  writeBytes(dir.file("elsewhere.rec"), marked(kContent));
  ASSERT_EQ(symlink(dir.file("elsewhere.rec").c_str(), (folderPath + "/1-1-1.rec").c_str()), 0);
  ASSERT_EQ(link(dir.file("elsewhere.rec").c_str(), (folderPath + "/2-2-2.rec").c_str()), 0);
  std::vector<std::string> foreign = {"1-1-1.rec", "2-2-2.rec"};
  if (geteuid() != 0 && systemTestsRequired())
    ADD_FAILURE() << "required: giving a file away needs root";
  if (geteuid() == 0) {
    writeBytes(folderPath + "/3-3-3.rec", marked(kContent));
    ASSERT_EQ(chown((folderPath + "/3-3-3.rec").c_str(), 65534, 65534), 0);
    foreign.push_back("3-3-3.rec");
  }
  EXPECT_EQ(listed(), std::vector<std::string>{name});
  EXPECT_EQ(folder.passedOver(), foreign.size());
  std::vector<std::uint8_t> content;
  for (const std::string& other : foreign)
    EXPECT_EQ(folder.take(other, content).error(), StateFolder::kNotOwnAlone) << other;
  ASSERT_TRUE(folder.take(name, content));
  EXPECT_TRUE(folder.remove(name));
}

// The folder is used only where nobody else can change it: never through a
// link, never another user's, and never under a folder others may write
// in, unless, as in /tmp, only an entry's owner can move it there.
TEST(PlatformStateFolderPlace, UsedOnlyWhereItIsTheUsersAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::string& base)> make;  ///< given the state home's parent
    bool trusted;
    bool needsRoot;
  };
  auto folderAt = [](const std::string& base) { return base + "/state/byteturn"; };
  const Case cases[] = {
      {"the user's own", [&](const std::string& base) {
         std::filesystem::create_directories(folderAt(base));
         chmod(folderAt(base).c_str(), 0700);
       }, true, false},
      {"a link to a folder of the user's", [&](const std::string& base) {
         std::filesystem::create_directories(base + "/real");
         std::filesystem::create_directories(base + "/state");
         chmod((base + "/real").c_str(), 0700);
         symlink((base + "/real").c_str(), folderAt(base).c_str());
       }, false, false},
      {"writable by the group", [&](const std::string& base) {
         std::filesystem::create_directories(folderAt(base));
         chmod(folderAt(base).c_str(), 0770);
       }, false, false},
      {"under a folder anyone may write in", [&](const std::string& base) {
         std::filesystem::create_directories(folderAt(base));
         chmod(folderAt(base).c_str(), 0700);
         chmod((base + "/state").c_str(), 0777);
       }, false, false},
      {"under a folder anyone may write in, sticky", [&](const std::string& base) {
         std::filesystem::create_directories(folderAt(base));
         chmod(folderAt(base).c_str(), 0700);
         chmod((base + "/state").c_str(), 01777);
       }, true, false},
      {"another user's", [&](const std::string& base) {
         std::filesystem::create_directories(folderAt(base));
         chmod(folderAt(base).c_str(), 0700);
         chown(folderAt(base).c_str(), 65534, 65534);
       }, false, true},
      {"under another user's folder", [&](const std::string& base) {
         std::filesystem::create_directories(folderAt(base));
         chmod(folderAt(base).c_str(), 0700);
         chown((base + "/state").c_str(), 65534, 65534);
       }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) {
      const std::string why = std::string("giving a folder away needs root: ") + c.name;
      if (systemTestsRequired()) ADD_FAILURE() << "required: " << why;
      std::printf("not tried: %s\n", why.c_str());
      continue;
    }
    TempDir dir;
    c.make(dir.path());
    ScopedVariable state("XDG_STATE_HOME", dir.file("state"));
    StateFolder& folder = platformStateFolder();
    std::string name;
    IoStatus created = folder.create("1-1", {kContent}, StateFolder::Lasting::PowerCut, name);
    std::vector<std::string> names;
    IoStatus listed = folder.list(names);
    if (c.trusted) {
      ASSERT_TRUE(created) << created.error();
      EXPECT_TRUE(listed);
      EXPECT_EQ(names, std::vector<std::string>{name});
      EXPECT_TRUE(folder.remove(name));
    } else {
      EXPECT_EQ(created.error(), StateFolder::kNotOwnAlone);
      EXPECT_EQ(listed.error(), StateFolder::kNotOwnAlone);
      std::error_code ignored;
      EXPECT_TRUE(std::filesystem::is_empty(folderAt(dir.path()), ignored)) << "a record was written";
    }
  }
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
