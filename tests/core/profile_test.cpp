#include "core/trusted/profile.h"

#include <gtest/gtest.h>

#include "tests/core/profile_cases.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

TEST(ProfileTest, AnswersAsTheWindowsProfileFunctions) {
  for (const testing::ProfileCase& row : testing::ProfileCases()) {
    EXPECT_EQ(ProfileLookup(row.file, row.section, row.key), row.expected) << row.comment;
  }
}

// The ANSI code page here is UTF-8, so a UTF-16LE file answers in UTF-8.
TEST(ProfileTest, Utf16FileAnswersInUtf8) {
  struct Row {
    const char* comment;
    std::string units;  // the value's UTF-16LE code units
    std::string expected;
  };
  const Row rows[] = {
      {"two bytes", std::string("\xE4\x00", 2), "\xC3\xA4"},
      {"three bytes", "\xAC\x20", "\xE2\x82\xAC"},
      {"a surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
      {"a lone surrogate", std::string("\x3D\xD8x\x00", 4), "\xEF\xBF\xBDx"},
  };
  for (const Row& row : rows) {
    const std::string file = testing::Utf16Le("[user]\njdoe=") + row.units + testing::Utf16Le("\n").substr(2);
    EXPECT_EQ(ProfileLookup(file, "user", "jdoe"), row.expected) << row.comment;
  }
}

// The name of the entry a lookup answers from, as the file spells it: what
// the settings helper maps back to an account before it answers.
TEST(ProfileTest, EntryNameAsTheFileSpellsIt) {
  struct Row {
    const char* file;
    const char* key;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"[user]\nowner=x\n", "owner", "owner"},          {"[user]\nowner=x\n", "OWNER", "owner"},  // case folded
      {"[user]\nowner=x\n", " owner ", "owner"},         // the looked-up name trimmed
      {"[USER]\n  Owner \t= x\n", "owner", "Owner"},     // the file's own white space is no part of it
      {"[user]\nowner=x\nOWNER=y\n", "OWNER", "owner"},  // the first of its name counts
      {"[user]\nanna=x\n", "owner", std::nullopt},      {"[other]\nowner=x\n", "owner", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(ProfileEntryName(row.file, "user", row.key), row.expected) << row.file;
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
    system->FlushProfileCache(path);
    if (maybe_wine && row.wine_expected != nullptr && got == row.wine_expected) continue;
    EXPECT_EQ(got, row.expected) << row.comment;
  }
  EXPECT_EQ(system->ReadProfileString(dir / "missing.ini", "user", "jdoe"), "");
  EXPECT_EQ(system->ReadProfileString(dir.path().string(), "user", "jdoe"), "");  // a folder
}

}  // namespace
}  // namespace morvane
