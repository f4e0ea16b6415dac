// What the POSIX settings writer keeps of a file it replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/trusted/profile.h"
#include "tests/support/test_support.h"
#include "admin/settings_store.h"

namespace morvane::admin {
namespace {

using morvane::testing::ReadFileBytes;
using morvane::testing::TempDir;
using morvane::testing::WriteFileBytes;

// A protected settings file (root, the helper's group, 0640) must stay one
// when a password is written through the launcher's link to it; as another
// user the test keeps its own owner and group instead.
TEST(SettingsStorePosixTest, KeepsOwnerGroupAndModeThroughALink) {
  TempDir dir;
  const std::string target = dir / "protected.ini";
  const std::string link = dir / "morvane.ini";
  WriteFileBytes(target, "[user]\nanna=a\n");
  const uid_t owner = geteuid();
  const gid_t group = owner == 0 ? 4242 : getegid();
  ASSERT_EQ(chown(target.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::filesystem::create_symlink("protected.ini", link);

  StoreProfileString(link, "user", "jdoe", "x");

  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ProfileLookup(ReadFileBytes(target), "user", "jdoe"), "x");
  EXPECT_EQ(morvane::testing::ListFolder(dir.path().string()),
            (std::vector<std::string>{"morvane.ini", "protected.ini"}));
}

}  // namespace
}  // namespace morvane::admin
