#include "launcher/error_display.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(ErrorDisplayTest, ApplicationTitle) {
  struct Row {
    const char* exe_path;
    const char* delimiters;
    const char* title;
  } rows[] = {
      {"C:\\Programs\\NetStart.Main.exe", "\\:", "Netstart"},  // cut at the first "."
      {"/opt/morvane/morvane", "/", "morvane"},                 // the first character is kept as it is
      {"/opt/MORVANE", "/", "Morvane"},
      {"/opt/a.b/Vpn", "/", "Vpn"},        // a "." in the folder doesn't count
      {"C:morvane.exe", "\\:", "morvane"},  // a drive's ":" ends the folder too
      {"/opt/.hidden", "/", ""},
      {"/opt/", "/", ""},
      {"", "/", ""},
      {"/opt/\xC3\x84RGER\xC3\x9C.bin", "/", "\xC3\x84rger\xC3\x9C"},  // only ASCII capitals change
      {"/opt/\xFFX", "/", "\xFFx"},                                    // invalid UTF-8 stays as it is
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ApplicationTitle(row.exe_path, row.delimiters), row.title) << "exe path: " << row.exe_path;
  }
}

TEST(ErrorDisplayTest, ErrorBoxText) {
  struct Row {
    const char* message;
    const char* text;
  } rows[] = {
      {"Datei nicht gefunden", "Datei nicht gefunden."},
      {"E/A-Fehler 5", "E/A-Fehler 5."},  // a digit sorts after "."
      {"Kein Argument f\xC3\xBCr Format '%s'", "Kein Argument f\xC3\xBCr Format '%s'"},
      {"", ""},
      {"done.", "done."},
      {"a b ", "a b "},
      {"line\n", "line\n"},
      {"wow!", "wow!"},
      {"(x)", "(x)"},
      {"a,", "a,"},
      {"a-", "a-"},
      {"path/", "path/."},                    // "/" is the byte after "."
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F."},  // bytes above 0x7F sort after "."
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorBoxText(row.message), row.text) << "message: " << row.message;
}

}  // namespace
}  // namespace morvane
