// The settings-file writer of this OS on real files: on Windows the profile
// functions, elsewhere our own writer.
#include "admin/settings_store.h"

#include <gtest/gtest.h>

#include "core/trusted/profile.h"
#include "admin/profile_writer.h"
#include "tests/support/test_support.h"

namespace morvane::admin {
namespace {

using morvane::testing::ReadFileBytes;
using morvane::testing::TempDir;
using morvane::testing::WriteFileBytes;

TEST(SettingsStoreTest, SetsTheEntryAndKeepsTheOthers) {
  TempDir dir;
  const std::string path = FullSettingsPath(dir / "morvane.ini");
  WriteFileBytes(path, "; deployment\r\n[Options]\r\nFWsite=vpn\r\nskript=logon.tpl\r\n\r\n[user]\r\nanna=a\r\n");
  // These bytes form no valid UTF-8, yet they must come back unchanged.
  const Text scrambled = "\xCD\xCF\xC2\xCF";
  // Together the two calls cover adding and replacing: jdoe isn't in the file yet, anna is.
  StoreProfileString(path, "user", "jdoe", scrambled);
  StoreProfileString(path, "user", "anna", "changed");

  const std::string after = ReadFileBytes(path);
  EXPECT_EQ(ProfileLookup(after, "user", "jdoe"), scrambled);
  EXPECT_EQ(ProfileLookup(after, "user", "anna"), "changed");
  EXPECT_EQ(ProfileLookup(after, "Options", "FWsite"), "vpn");
  EXPECT_EQ(ProfileLookup(after, "Options", "skript"), "logon.tpl");
  // A comment is no entry to look up, so this compares the bytes: 12 characters of comment plus CR
  // LF make 14.
  EXPECT_EQ(after.substr(0, 14), "; deployment\r\n");
}

TEST(SettingsStoreTest, CreatesAMissingFileButRefusesWhatItCantHold) {
  TempDir dir;
  const std::string path = FullSettingsPath(dir / "new.ini");
  // No file exists yet at this path. The spaces are part of the value, so it must be stored in a
  // form that keeps the reader from trimming them.
  StoreProfileString(path, "user", "jdoe", " padded ");
  EXPECT_EQ(ProfileLookup(ReadFileBytes(path), "user", "jdoe"), " padded ");

  // Taken after the good write, so that the comparison below shows both refusals left the file as
  // it was, byte for byte.
  const std::string before = ReadFileBytes(path);
  EXPECT_THROW(StoreProfileString(path, "user", "jdoe", "two\nlines"), EProfileWrite);
  EXPECT_THROW(StoreProfileString(path, "user", "a=b", "x"), EProfileWrite);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_THROW(StoreProfileString(FullSettingsPath(dir / "missing/x.ini"), "user", "jdoe", "x"), Exception);
}

}  // namespace
}  // namespace morvane::admin
