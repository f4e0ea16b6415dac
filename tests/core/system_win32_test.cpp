#include "core/system_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/exceptions.h"
#include "core/messages.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    char buffer[32768];
    DWORD size = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    if (size > 0 && size < sizeof buffer) old_ = std::string(buffer, size);
    SetEnvironmentVariableA(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The error an operation throws, as "code message"; "" when it throws none.
template <typename Operation>
std::string ErrorOf(Operation operation) {
  try {
    operation();
    return "";
  } catch (const EInOutError& error) {
    return std::to_string(error.Code()) + " " + error.Message();
  }
}

// Opens `path` as another program would; true when the sharing modes allow it.
bool OthersCanOpen(const std::string& path, DWORD access) {
  HANDLE handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

TEST(Win32SystemTest, IdentityOfTheRunningProgram) {
  Win32System system;
  const Text exe = system.ExecutablePath();
  EXPECT_EQ(fs::path(exe).filename(), "morvane_core_tests.exe");
  EXPECT_TRUE(fs::is_regular_file(exe)) << exe;
  EXPECT_FALSE(system.UserName().empty());
  EXPECT_EQ(system.PathDelimiters(), "\\:");
}

// Folders that don't exist, so the rule of the user's own folder
// (script_folder_win32_test.cpp) leaves them to fail where the script is
// written.
TEST(Win32SystemTest, TempFolderIsTheTempVariable) {
  Win32System system;
  struct Row {
    const char* temp;
    const char* expected;
  } rows[] = {
      {"C:\\Users\\jdoe\\Temp", "C:\\Users\\jdoe\\Temp"},
      {"C:\\Temp\\", "C:\\Temp"},  // the launcher adds the separator itself
      {"D:\\Lokale Einstellungen\\Temp", "D:\\Lokale Einstellungen\\Temp"},
  };
  for (const Row& row : rows) {
    ScopedEnv temp("temp", row.temp);
    EXPECT_EQ(system.TempFolder(), row.expected) << row.temp;
  }
  const std::string long_temp = "C:\\" + std::string(400, 't');  // past the first buffer
  ScopedEnv temp("temp", long_temp.c_str());
  EXPECT_EQ(system.TempFolder(), long_temp);
}

TEST(Win32SystemTest, OpenErrorsCarryTheWindowsCode) {
  TempDir dir;
  Win32System system;
  WriteFileBytes(dir / "file", "x");
  struct Row {
    std::string path;
    const char* error;
  } rows[] = {
      {dir / "missing", "2 Datei nicht gefunden"},
      {dir / "missing-folder\\file", "3 Ungültiger Dateiname"},
      {dir.path().string(), "5 Dateizugriff verweigert"},  // a folder
      {dir / "bad<name", "123 E/A-Fehler 123"},            // ERROR_INVALID_NAME
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf([&] { system.OpenRead(row.path); }), row.error) << row.path;
  }
}

TEST(Win32SystemTest, ErrorTextsComeFromTheSystemsMessageTable) {
  const Text denied = SystemErrorText(ERROR_ACCESS_DENIED);
  EXPECT_GT(denied.size(), std::string(" (error 5)").size()) << denied;
  EXPECT_EQ(denied.substr(denied.size() - 10), " (error 5)") << denied;
  EXPECT_EQ(denied.find_first_of("\r\n"), std::string::npos) << denied;
  EXPECT_EQ(SystemErrorText(0x2FFFFFFF), "error 805306367");  // no text for it
}

TEST(Win32SystemTest, TemplateMayBeReadButNotWrittenByOthersWhileOpen) {
  TempDir dir;
  Win32System system;
  const std::string path = dir / "template.txt";
  WriteFileBytes(path, "line\r\n");
  auto file = system.OpenRead(path);
  EXPECT_TRUE(OthersCanOpen(path, GENERIC_READ));
  EXPECT_FALSE(OthersCanOpen(path, GENERIC_WRITE));
  char buffer[16];
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
}

TEST(Win32SystemTest, ReplacementAppearsOnlyOnCommit) {
  TempDir dir;
  Win32System system;
  const std::string target = dir / "logon.cmd";
  WriteFileBytes(target, "old");
  {
    auto out = system.CreateReplacement(target);
    out->Write("new", 3);
    EXPECT_EQ(ReadFileBytes(target), "old");
    const std::vector<std::string> names = ListFolder(dir.path().string());
    ASSERT_EQ(names.size(), 2u);
    const std::string new_file = dir / names[names[0] == "logon.cmd" ? 1 : 0];
    EXPECT_TRUE(OthersCanOpen(new_file, GENERIC_READ));
    EXPECT_FALSE(OthersCanOpen(new_file, GENERIC_WRITE));
  }
  EXPECT_EQ(ListFolder(dir.path().string()), std::vector<std::string>{"logon.cmd"});
  EXPECT_EQ(ReadFileBytes(target), "old");

  auto out = system.CreateReplacement(target);
  out->Write("new\r\n", 5);
  out->Commit();
  EXPECT_EQ(ReadFileBytes(target), "new\r\n");
  EXPECT_EQ(ListFolder(dir.path().string()), std::vector<std::string>{"logon.cmd"});
  out.reset();
  EXPECT_EQ(ReadFileBytes(target), "new\r\n");
}

TEST(Win32SystemTest, FailedReplacementLeavesNothingBehind) {
  TempDir dir;
  Win32System system;
  EXPECT_EQ(ErrorOf([&] { system.CreateReplacement(dir / "no-temp\\logon.cmd"); }), "3 Ungültiger Dateiname");

  const std::string target = dir / "logon.cmd";
  fs::create_directory(target);  // a folder where the script belongs
  auto out = system.CreateReplacement(target);
  out->Write("new", 3);
  EXPECT_EQ(ErrorOf([&] { out->Commit(); }), "5 Dateizugriff verweigert");
  out.reset();
  EXPECT_EQ(ListFolder(dir.path().string()), std::vector<std::string>{"logon.cmd"});
  EXPECT_TRUE(fs::is_directory(target));
}

TEST(Win32SystemTest, ProfileCacheFlushShowsARewrittenFile) {
  TempDir dir;
  Win32System system;
  const std::string path = dir / "morvane.ini";
  WriteFileBytes(path, "[Options]\r\nFWsite=first\r\n");
  EXPECT_EQ(system.ReadProfileString(path, "Options", "FWsite"), "first");
  system.FlushProfileCache(path);
  // Same size, same second: only the flush tells the cache the file changed.
  WriteFileBytes(path, "[Options]\r\nFWsite=secnd\r\n");
  system.FlushProfileCache(path);
  EXPECT_EQ(system.ReadProfileString(path, "Options", "FWsite"), "secnd");
  system.FlushProfileCache(path);
  EXPECT_FALSE(fs::exists(dir / "missing.ini"));
  EXPECT_EQ(system.ReadProfileString(dir / "missing.ini", "Options", "FWsite"), "");
  system.FlushProfileCache(dir / "missing.ini");
  EXPECT_FALSE(fs::exists(dir / "missing.ini"));  // the flush writes nothing
}

// A deployment in a folder the ANSI code page can't name: the paths go
// through the wide calls, while a settings value, a file name from the
// settings and what the files hold keep their code-page bytes, including
// those Windows-1252 leaves undefined.
TEST(Win32SystemTest, FoldersOutsideTheCodePageKeepTheBytesOfWhatTheyHold) {
  TempDir dir;
  Win32System system;
  const Text folder =
      system.PathFromText(dir.path().string()) + "\\" +
      Utf8(L"\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b\u044c \u0141\u00f3d\u017a");
  ASSERT_TRUE(CreateDirectoryW(WidePath(folder).c_str(), nullptr));
  auto write = [](const Text& path, const std::string& bytes) {
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(file);
  };
  const std::string value = "\x81\x8d\x8f\x90\x9d\xe4\xff%s";
  const Text settings = folder + "\\morvane.ini";
  write(settings,
        "[Options]\r\nskript=Pr\xfc"
        "fung.tpl\r\n[user]\r\nj\xfcrgen=" +
            value + "\r\n");
  EXPECT_EQ(system.ReadProfileString(settings, "user", "j\xfcrgen"), value);
  system.FlushProfileCache(settings);

  // "Prüfung.tpl" as the settings spell it, in Windows-1252, names the file.
  const Text template_path =
      folder + "\\" + system.PathFromText(system.ReadProfileString(settings, "Options", "skript"));
  EXPECT_EQ(template_path, folder + "\\" + Utf8(L"Pr\u00fcfung.tpl"));
  write(template_path, value + "\r\n");
  char buffer[64];
  EXPECT_EQ(std::string(buffer, system.OpenRead(template_path)->Read(buffer, sizeof buffer)), value + "\r\n");

  const Text script = folder + "\\logon.cmd";
  auto out = system.CreateReplacement(script);
  out->Write(value.data(), value.size());
  out->Commit();
  out.reset();
  std::string written(64, '\0');
  HANDLE file =
      CreateFileW(WidePath(script).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  ReadFile(file, written.data(), static_cast<DWORD>(written.size()), &got, nullptr);
  CloseHandle(file);
  EXPECT_EQ(written.substr(0, got), value);

  // The script's path, at most 259 characters: one more is refused before
  // anything is written.
  const Text base = system.PathFromText(dir.path().string()) + "\\";
  const std::size_t fits = kMaxScriptPath - WidePath(base).size() - std::string("\\logon.cmd").size();
  for (std::size_t length : {fits, fits + 1}) {
    const Text long_folder = base + std::string(length, 'l');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + WidePath(long_folder)).c_str(), nullptr));
    auto write_script = [&] {
      auto replacement = system.CreateReplacement(long_folder + "\\logon.cmd");
      replacement->Write("x", 1);
      replacement->Commit();
    };
    EXPECT_EQ(ErrorOf(write_script), length == fits ? "" : "206 E/A-Fehler 206") << length;
  }
}

// The shell runs a command file with cmd; this one leaves its argument count
// and its own path behind, proving the request reached it whole.
TEST(Win32SystemTest, OpenDocumentHasTheShellRunTheScript) {
  TempDir dir;
  Win32System system;
  fs::create_directory(dir / "dir with spaces");
  const std::string script = dir / "dir with spaces\\logon.cmd";
  const std::string marker = dir / "opened.txt";
  WriteFileBytes(script,
                 "@echo %~f0> \"" + marker + ".part\"\r\n@move \"" + marker + ".part\" \"" + marker + "\" >nul\r\n");
  system.OpenDocument(script);
  for (int i = 0; i < 1500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_EQ(ReadFileBytes(marker), script + "\r\n");
}

TEST(Win32SystemTest, OpenDocumentIgnoresTheShellsFailure) {
  TempDir dir;
  Win32System system;
  EXPECT_NO_THROW(system.OpenDocument(dir / "missing.cmd"));
}

// Shift-JIS lead bytes stand in for any double-byte code page.
bool IsShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

TEST(FitDoubleByteTest, NeverEndsOnTheFirstByteOfACharacter) {
  struct Row {
    const char* text;
    std::size_t max;
    std::size_t fit;
  } rows[] = {
      {"%1234", 3, 3},
      {"%12\x82\xA0", 4, 3},    // a lead byte last: dropped
      {"%12\x82\xA0", 5, 5},    // the whole character fits
      {"%\x82\x82\x82", 3, 3},  // the second 0x82 is a trail byte, not a lead
      {"%\x82\x82\x82\x82", 4, 3},
      {"%s", 31, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FitDoubleByte(row.text, row.max, IsShiftJisLead), row.fit) << row.text << " / " << row.max;
  }
  // Windows-1252, the users' code page, has no double-byte characters.
  if (GetACP() == 1252) {
    EXPECT_EQ(FitAnsiCodePage("%12\x82\xA0", 4), 4u);
  }
}

// The sources are UTF-8; a message box shows the ANSI code page's bytes.
TEST(Win32MessagesTest, GermanTextsAreStoredInWindows1252) {
  EXPECT_EQ(Text(messages::kInvalidFileName), "Ung\xFCltiger Dateiname");
  EXPECT_EQ(Text(messages::kTooManyOpenFiles),
            "Zu viele ge\xF6"
            "ffnete Dateien");
  EXPECT_EQ(messages::NoArgumentForFormat("%s"), "Kein Argument f\xFCr Format '%s'");
}

}  // namespace
}  // namespace morvane
