/*
 * Checks one shared table of cases twice: ProfileLookup on the bytes in memory, then the system's
 * reader on a real file rewritten for each case.
 */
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
  // The Windows build asks Windows' own profile functions, which may be
  // Wine's; profile_differential tells the two apart.
  const bool maybe_wine = system->PathDelimiters() == "\\:";
  for (const testing::ProfileCase& row : testing::ProfileCases()) {
    testing::WriteFileBytes(path, row.file);
    const Text got = system->ReadProfileString(path, row.section, row.key);
    // Each row reuses the same path, so a cached copy of this row's file must not answer the next
    // row's read.
    system->FlushProfileCache(path);
    // A Wine answer is accepted only with Windows path delimiters; elsewhere, or when the row
    // names none, only `expected` passes.
    if (maybe_wine && row.wine_expected != nullptr && got == row.wine_expected) continue;
    EXPECT_EQ(got, row.expected) << row.comment;
  }
  EXPECT_EQ(system->ReadProfileString(dir / "missing.ini", "user", "jdoe"), "");
  EXPECT_EQ(system->ReadProfileString(dir.path().string(), "user", "jdoe"), "");  // a folder
}

}  // namespace
}  // namespace morvane
