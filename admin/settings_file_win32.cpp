#include <windows.h>

#include "core/system_win32.h"
#include "core/trusted/paths.h"
#include "admin/settings_file.h"

namespace morvane::admin {

SettingsFile ExamineSettingsFile(const Text& path) {
  // On Windows the launcher, its settings file and its template always lie
  // in one folder, however it was installed.
  SettingsFile file;
  file.path = path;
  file.launcher = ChangeFileExt(path, "", "\\/");
  // Paths are UTF-8 (the command line's code page widened): only the wide
  // calls take every folder name.
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    file.unreadable = "it is a folder; name the settings file in it, e.g. " + path + "\\morvane.ini";
    return file;
  }
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    file.unreadable = SystemErrorText(error);
    file.missing = error == ERROR_FILE_NOT_FOUND;
    return file;
  }
  CloseHandle(handle);
  file.unreadable = FileShapeProblem(path);
  return file;
}

std::optional<Text> FileShapeProblem(const Text& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  if (size > kMaxSettingsBytes) return TooLargeFile(size);
  return std::nullopt;
}

Text LookUpSetting(System& real, const SettingsFile& settings, std::string_view, const Text& section,
                   const Text& key) {
  return real.ReadProfileString(settings.path, section, key);
}

}  // namespace morvane::admin
