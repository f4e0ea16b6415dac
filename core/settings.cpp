#include "core/settings.h"

#include "core/scramble.h"
#include "core/trusted/paths.h"
#include "core/trusted/settings_fields.h"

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

  // The value of `field` for the user named `username`.
  Text Read(const SettingsField& field, const Text& username) {
    return system_.ReadProfileString(path_, Text(field.section), Text(SettingKey(field, username)));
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
  record.password = UnscrambleText(ini.Read(kPasswordSetting, record.username));
  record.fwsite = ini.Read(kFwsiteSetting, record.username);
  record.scriptfile = ExtractFilePath(exe_path, system.PathDelimiters()) +
                      system.PathFromText(ini.Read(kScriptfileSetting, record.username));
}

}  // namespace morvane
