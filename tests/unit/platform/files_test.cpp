// Private files and folders are the owner's from the moment they exist, and replacing a file is one step.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "support/owner_access.h"
#include "util/files.h"

namespace {

namespace fs = std::filesystem;
using platform_test::onlyOwnerCanOpen;

// Binary mode keeps Windows from translating line ends, so the bytes compare exactly. A file that
// cannot be opened reads as an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PrivateFiles : public testing::Test {
protected:
  void SetUp() override {
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // Each test gets a folder of its own name, so tests of this fixture do not touch each other's
    // files.
    dir = fs::temp_directory_path() / ("vantelora-files-" + test);
    // Clears what an interrupted earlier run may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(PrivateFiles, FoldersAndFilesAreTheOwnersFromTheStart) {
  const fs::path deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(util::createPrivateDirectories(deep));
  // One call made all three levels, and the parents must be as private as the last folder.
  for (const fs::path& folder : {dir / "a", dir / "a" / "b", deep}) EXPECT_TRUE(onlyOwnerCanOpen(folder)) << folder;
  ASSERT_TRUE(util::createPrivateDirectories(deep)) << "a folder already there is fine";

  ASSERT_TRUE(util::writePrivateFile(deep / "staged.csv", "barcode;name\n"));
  ASSERT_TRUE(util::writeFileAtomic(deep / "secret.key", std::string(32, '\x01')));
  for (const char* name : {"staged.csv", "secret.key"}) EXPECT_TRUE(onlyOwnerCanOpen(deep / name)) << name;
  EXPECT_EQ(readAll(deep / "staged.csv"), "barcode;name\n");
  EXPECT_EQ(readAll(deep / "secret.key"), std::string(32, '\x01'));
}

// A file already there that others could open is not written through: a new private file takes its place.
TEST_F(PrivateFiles, ReplacedFilesBecomePrivate) {
  for (bool atomic : {false, true}) {
    const fs::path path = dir / (atomic ? "firmware.json" : "upload.csv");
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // access is changed. The old text is longer than "new", so a write over it without truncation
    // would leave a tail that the content check sees.
    std::ofstream(path) << "old content, longer than the new";
    platform_test::openToOthers(path);
    // Proves that the check can fail on this system; otherwise the one after the write would show
    // nothing.
    ASSERT_FALSE(onlyOwnerCanOpen(path)) << "the check must see a file opened to others";
    ASSERT_TRUE(atomic ? util::writeFileAtomic(path, "new") : util::writePrivateFile(path, "new"));
    EXPECT_TRUE(onlyOwnerCanOpen(path)) << path;
    EXPECT_EQ(readAll(path), "new");
  }
  // The atomic write goes through a neighbouring .tmp file, which must not stay behind.
  EXPECT_FALSE(fs::exists(dir / "firmware.json.tmp"));
}

TEST_F(PrivateFiles, CreationRefusesWhatIsThere) {
  std::ofstream(dir / "taken") << "x";
  // The platform functions here return an error that is true on failure, the reverse of the util
  // functions. The old content must survive the refusal.
  EXPECT_TRUE(platform::createPrivateFile(dir / "taken", "y"));
  EXPECT_EQ(readAll(dir / "taken"), "x");
  // A plain file in the way is an error for a folder as well.
  EXPECT_TRUE(platform::createDirectory(dir / "taken", fs::perms::owner_all));
  EXPECT_TRUE(platform::createDirectory(dir / "missing" / "child", fs::perms::owner_all)) << "the parent must exist";
}

TEST_F(PrivateFiles, ReplaceIsOneRename) {
  std::ofstream(dir / "state.json") << "old";
  std::ofstream(dir / "state.json.tmp") << "new";
  // The target exists already, so this also checks that the rename replaces it rather than
  // refusing.
  ASSERT_FALSE(platform::replaceFile(dir / "state.json.tmp", dir / "state.json"));
  EXPECT_EQ(readAll(dir / "state.json"), "new");
  EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
  EXPECT_FALSE(platform::syncFile(dir / "state.json"));
  EXPECT_FALSE(platform::syncDirectory(dir));

  // A commit whose temporary file is gone fails and leaves the old file as it was.
  EXPECT_FALSE(util::commitFile(dir / "gone.tmp", dir / "state.json"));
  // Still the content from the replacement above: the failed commit neither removed nor emptied
  // it.
  EXPECT_EQ(readAll(dir / "state.json"), "new");
}

}  // namespace
