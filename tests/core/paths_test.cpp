/*
 * Runs both path functions over one table; the delimiters are an argument, so Windows and POSIX
 * paths are checked on any platform.
 */
#include "core/trusted/paths.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

struct PathCase {
  const char* path;
  const char* delimiters;
  const char* settings;  // ChangeFileExt(path, ".ini")
  const char* folder;    // ExtractFilePath(path)
};

// A dot starts an extension only after the last delimiter: Net.Start\launcher gains .ini, while
// NetStart.Main.exe loses just .exe. A leading dot counts too, so .hidden becomes .ini. The folder
// keeps its final delimiter.
const PathCase kCases[] = {
    {"C:\\Programs\\morvane.exe", "\\:", "C:\\Programs\\morvane.ini", "C:\\Programs\\"},
    {"C:\\Net.Start\\launcher", "\\:", "C:\\Net.Start\\launcher.ini", "C:\\Net.Start\\"},
    {"C:\\x\\NetStart.Main.exe", "\\:", "C:\\x\\NetStart.Main.ini", "C:\\x\\"},
    {"C:morvane", "\\:", "C:morvane.ini", "C:"},
    {"morvane.exe", "\\:", "morvane.ini", ""},
    {"/opt/morvane/morvane", "/", "/opt/morvane/morvane.ini", "/opt/morvane/"},
    {"/opt/v1.2/morvane", "/", "/opt/v1.2/morvane.ini", "/opt/v1.2/"},
    {"/opt/.hidden", "/", "/opt/.ini", "/opt/"},
    {"/opt/a\\b.c/morvane", "/", "/opt/a\\b.c/morvane.ini", "/opt/a\\b.c/"},  // "\" is a name byte on POSIX
    {"", "/", ".ini", ""},
};

TEST(PathsTest, SettingsFileAndFolderOfTheExecutable) {
  for (const PathCase& row : kCases) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(ChangeFileExt(row.path, ".ini", row.delimiters), row.settings);
    EXPECT_EQ(ExtractFilePath(row.path, row.delimiters), row.folder);
  }
}

}  // namespace
}  // namespace morvane
