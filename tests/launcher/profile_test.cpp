#include "launcher/profile.h"

#include <gtest/gtest.h>

#include "tests/launcher/profile_cases.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

TEST(ProfileTest, AnswersAsTheWindowsProfileFunctions) {
  for (const testing::ProfileCase& row : testing::ProfileCases()) {
    EXPECT_EQ(ProfileLookup(row.file, row.section, row.key), row.expected) << row.comment;
  }
}

TEST(ProfileTest, RealFilesThroughTheSystem) {
  testing::TempDir dir;
  auto system = MakeNativeSystem();
  const std::string path = dir / "morvane.ini";
  for (const testing::ProfileCase& row : testing::ProfileCases()) {
    testing::WriteFileBytes(path, row.file);
    EXPECT_EQ(system->ReadProfileString(path, row.section, row.key), row.expected) << row.comment;
    system->FlushProfileCache(path);
  }
  EXPECT_EQ(system->ReadProfileString(dir / "missing.ini", "user", "jdoe"), "");
  EXPECT_EQ(system->ReadProfileString(dir.path().string(), "user", "jdoe"), "");  // a folder
}

}  // namespace
}  // namespace morvane
