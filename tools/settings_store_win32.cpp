// Writing a settings file on Windows: the profile functions themselves, which
// are what the launcher's reader answers like.
#include <windows.h>

#include <vector>

#include "launcher/system_win32.h"
#include "tools/profile_writer.h"
#include "tools/settings_store.h"

namespace morvane::admin {

// Paths are Win32System's (UTF-8, through the wide calls); the values and
// names stay in the ANSI code page, as the launcher reads them.
Text FullSettingsPath(const Text& path) {
  const std::wstring wide = WidePath(path);
  std::vector<wchar_t> full(MAX_PATH);
  for (;;) {
    DWORD size = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) {
      throw Exception("can't resolve " + path + ": " + SystemErrorText(GetLastError()));
    }
    if (size < full.size()) return Utf8(std::wstring_view(full.data(), size));
    full.resize(size);
  }
}

void StoreProfileString(const Text& path, const Text& section, const Text& key, const Text& value) {
  CheckProfileName(section);
  CheckProfileName(key);
  const Text stored = ProfileValueText(value);
  // A bare file name would send the profile functions to the Windows folder.
  const Text full = FullSettingsPath(path);
  if (!WritePrivateProfileStringW(WideFromAnsi(section).c_str(), WideFromAnsi(key).c_str(),
                                  WideFromAnsi(stored).c_str(), WidePath(full).c_str())) {
    throw Exception("can't write " + path + ": " + SystemErrorText(GetLastError()));
  }
}

}  // namespace morvane::admin
