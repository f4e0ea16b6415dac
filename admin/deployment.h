#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/delegating_system.h"
#include "core/exceptions.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/text.h"
#include "admin/settings_file.h"

namespace morvane::admin {

// A file the tool does not read: no regular file (a FIFO, a device, which
// could block or never end), or larger than kMaxSettingsBytes. Message() is
// why, in English.
class OddFile : public Exception {
 public:
  OddFile(Text path, Text why) : Exception(std::move(why)), path_(std::move(path)) {}
  const Text& path() const { return path_; }

 private:
  Text path_;
};

// Shows the launcher the deployment around one settings file, as if the
// launcher that reads it had been started by `user`: the settings come from
// `settings.path` whatever the executable is called, the template from the
// launcher's folder, and the logon script is kept in memory instead of being
// written.
class DeploymentSystem : public DelegatingSystem {
 public:
  DeploymentSystem(System& real, const SettingsFile& settings, Text user);

  // The logon script of the last successful WriteLogonScript.
  const Text& script() const { return script_; }

  Text ExecutablePath() override { return exe_path_; }
  Text UserName() override { return user_; }
  Text TempFolder() override { return Text(); }
  Text ReadProfileString(const Text& file, const Text& section, const Text& key) override;
  // The launcher's own reading, refusing an odd file with OddFile.
  std::unique_ptr<InputFile> OpenRead(const Text& path) override;
  void FlushProfileCache(const Text& file) override;
  std::unique_ptr<OutputFile> CreateReplacement(const Text& path) override;
  void OpenDocument(const Text&) override {}

 private:
  Text settings_path_;
  Text exe_path_;
  Text user_;
  Text script_;
};

// The launcher record for `user` from the settings file, loaded by the
// launcher's own code.
LauncherRecord LoadRecord(System& real, const SettingsFile& settings, const Text& user);

// The logon script the launcher would write for `user`, with every byte of
// the password shown as "*" unless `show_password`. Throws what the
// launcher's start action would throw (EInOutError, EConvertError), or
// OddFile for a template the tool does not read.
Text RenderLogonScript(System& real, const SettingsFile& settings, const Text& user, bool show_password);

// One thing `check` reports: where, and what is wrong.
struct Finding {
  Text file;
  std::size_t line;
  Text message;
};

// Every finding for the deployment around the settings file, settings-file
// findings first, by line. Throws EInOutError when the settings file itself
// can't be read.
std::vector<Finding> CheckDeployment(System& real, const SettingsFile& settings);

// The bytes of the file at `path`, read as the launcher reads files; none
// when it can't be opened or read, or is an odd file.
std::optional<Text> ReadSettingsBytes(System& real, const Text& path);

// This build's scrambling key as the administrator writes it, e.g. "0xAA".
Text KeyText();

// `path` with "/" turned into the system's separator where "/" is none, so an
// administrator on Windows may write either.
Text NativePath(const System& system, Text path);

}  // namespace morvane::admin
