#include "core/settings.h"

#include "core/paths.h"
#include "core/scramble.h"

namespace morvane {

namespace {

// Reads one settings file; flushes the profile cache when released, as the
// Windows profile functions expect of a reader that is done.
class IniReader {
 public:
  IniReader(System& system, Text path) : system_(system), path_(std::move(path)) {}
  ~IniReader() { system_.FlushProfileCache(path_); }
  IniReader(const IniReader&) = delete;
  IniReader& operator=(const IniReader&) = delete;

  Text ReadString(const Text& section, const Text& key) {
    return system_.ReadProfileString(path_, section, key);
  }

 private:
  System& system_;
  Text path_;
};

}  // namespace

Text SettingsPath(System& system, const Text& exe_path) {
  return ChangeFileExt(exe_path, ".ini", system.PathDelimiters());
}

void LoadLauncherRecord(System& system, LauncherRecord& record) {
  const Text exe_path = system.ExecutablePath();
  IniReader ini(system, SettingsPath(system, exe_path));
  record.username = system.UserName();
  record.password = UnscrambleText(ini.ReadString("user", record.username));
  record.fwsite = ini.ReadString("Options", "FWsite");
  record.scriptfile =
      ExtractFilePath(exe_path, system.PathDelimiters()) + system.PathFromText(ini.ReadString("Options", "skript"));
}

}  // namespace morvane
