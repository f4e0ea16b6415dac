/*
 * Pins how a launcher record is filled from the ini file that lies beside the executable and
 * shares its name. The ForwardingSystem tests write a real file into a temporary folder, while the
 * FakeSystem ones put its text in a map keyed by full path. Each test sets up the system and file
 * first, then loads into a fresh record and compares fields.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/scramble.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using testing::FakeSystem;
using testing::ForwardingSystem;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(SettingsTest, LoadsTheRecordFromTheFileBesideTheExecutable) {
  TempDir dir;
  ForwardingSystem system;
  system.exe_path = dir / "morvane";
  system.user_name = "jdoe";
  // The entry is JDOE but the user is jdoe, so the lookup must ignore case. UnscrambleText also
  // produces the stored form, which works only because applying it twice restores the text.
  WriteFileBytes(dir / "morvane.ini",
                 "[Options]\r\nFWsite=fw.example.com\r\nskript=vpn.tpl\r\n"
                 "[user]\r\nsomeone=" + UnscrambleText("other") + "\r\nJDOE=" + UnscrambleText("s3cret") + "\r\n");
  LauncherRecord record;
  LoadLauncherRecord(system, record);
  EXPECT_EQ(record.username, "jdoe");
  EXPECT_EQ(record.password, "s3cret");
  EXPECT_EQ(record.fwsite, "fw.example.com");
  EXPECT_EQ(record.scriptfile, dir / "vpn.tpl");
}

TEST(SettingsTest, MissingEntriesAreEmpty) {
  struct Row {
    const char* comment;
    const char* ini;  // nullptr: no settings file
    Text fwsite;
    Text password;
    Text scriptfile;  // after the executable's folder
  } rows[] = {
      {"no settings file", nullptr, "", "", ""},
      {"no user entry", "[Options]\nFWsite=fw\nskript=t\n[user]\nother=x\n", "fw", "", "t"},
      {"no sections", "FWsite=fw\nskript=t\n", "", "", ""},
      {"absolute skript is still appended", "[Options]\nskript=/etc/vpn.tpl\n", "", "", "/etc/vpn.tpl"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TempDir dir;
    ForwardingSystem system;
    system.exe_path = dir / "morvane";
    system.user_name = "jdoe";
    if (row.ini) WriteFileBytes(dir / "morvane.ini", row.ini);
    LauncherRecord record;
    LoadLauncherRecord(system, record);
    EXPECT_EQ(record.fwsite, row.fwsite);
    EXPECT_EQ(record.password, row.password);
    // Folder, first delimiter and value are simply joined: an empty skript leaves the bare folder
    // with its delimiter, and /etc/vpn.tpl gives a doubled slash.
    EXPECT_EQ(record.scriptfile, dir.path().string() + system.PathDelimiters().front() + row.scriptfile);
  }
}

TEST(SettingsTest, IniNameFollowsTheExecutableName) {
  FakeSystem system;
  system.exe_path = "C:\\Net.Start\\launcher";  // no extension, "." in the folder
  // Cutting at the last dot of the whole path would look for C:\Net.ini instead.
  system.files["C:\\Net.Start\\launcher.ini"] = "[Options]\nFWsite=found\n";
  LauncherRecord record;
  LoadLauncherRecord(system, record);
  EXPECT_EQ(record.fwsite, "found");
  EXPECT_EQ(record.scriptfile, "C:\\Net.Start\\");
  // The reader is released once, after the load.
  EXPECT_EQ(system.profile_flushes, std::vector<Text>{"C:\\Net.Start\\launcher.ini"});
}

TEST(SettingsTest, EmptyUserNameIsLookedUpAsAnEmptyKey) {
  FakeSystem system;
  system.user_name = "";
  // The key is the fake's default executable path with .ini, as exe_path isn't set here.
  system.files["C:\\Programs\\Morvane\\morvane.ini"] = "[user]\n=" + UnscrambleText("nobody's") + "\n";
  LauncherRecord record;
  LoadLauncherRecord(system, record);
  EXPECT_EQ(record.username, "");
  // Found as the entry without a name, as Windows answers an empty key.
  EXPECT_EQ(record.password, "nobody's");
}

}  // namespace
}  // namespace morvane
