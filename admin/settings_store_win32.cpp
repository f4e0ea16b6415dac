// Writing a settings file on Windows: the profile functions themselves, which
// are what the launcher's reader answers like.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/exceptions.h"
#include "core/system_win32.h"
#include "admin/profile_writer.h"
#include "admin/settings_file.h"
#include "admin/settings_store.h"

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

namespace {

// The file's bytes, or none when it is missing; refused when it is no
// regular file or too large.
std::optional<Text> ReadSettings(const Text& path) {
  if (std::optional<Text> problem = FileShapeProblem(path)) throw Exception("can't use " + path + ": " + *problem);
  Win32System system(ProtectedSettingsSource::kFileAlone);
  std::unique_ptr<InputFile> file;
  try {
    file = system.OpenRead(path);
  } catch (const EInOutError& error) {
    if (error.Code() == ERROR_FILE_NOT_FOUND) return std::nullopt;
    throw Exception("can't read " + path + ": " + error.Message());
  }
  Text bytes;
  char chunk[16 * 1024];
  while (std::size_t got = file->Read(chunk, sizeof chunk)) {
    bytes.append(chunk, got);
    if (bytes.size() > kMaxSettingsBytes) throw Exception("can't use " + path + ": " + TooLargeFile(bytes.size()));
  }
  return bytes;
}

// The profile functions themselves, which take their own care of writers
// that overlap.
class Win32SettingsStore : public SettingsStore {
 public:
  explicit Win32SettingsStore(const Text& path) : path_(FullSettingsPath(path)), bytes_(ReadSettings(path_)) {}

  const Text& target() const override { return path_; }
  const std::optional<Text>& bytes() const override { return bytes_; }

  void Store(const Text& section, const Text& key, const Text& value,
             const std::function<void(const std::optional<Text>&)>& accept) override {
    CheckProfileName(section);
    CheckProfileName(key);
    const Text stored = ProfileValueText(value);
    if (accept) accept(ReadSettings(path_));
    if (!WritePrivateProfileStringW(WideFromAnsi(section).c_str(), WideFromAnsi(key).c_str(),
                                    WideFromAnsi(stored).c_str(), WidePath(path_).c_str())) {
      throw Exception("can't write " + path_ + ": " + SystemErrorText(GetLastError()));
    }
  }

 private:
  // A bare file name would send the profile functions to the Windows folder.
  Text path_;
  std::optional<Text> bytes_;
};

}  // namespace

std::unique_ptr<SettingsStore> OpenSettingsStore(const Text& path, const StoreOptions&) {
  return std::make_unique<Win32SettingsStore>(path);
}

void StoreProfileString(const Text& path, const Text& section, const Text& key, const Text& value) {
  OpenSettingsStore(path)->Store(section, key, value, nullptr);
}

}  // namespace morvane::admin
