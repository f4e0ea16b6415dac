#pragma once

#include <optional>
#include <string_view>

#include "core/delegating_system.h"
#include "core/exceptions.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/trusted/text.h"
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

// The settings file at `settings.path` as root's tools read what another
// account may control: opened once, judged on what was opened, at most
// kMaxSettingsBytes read, whatever the file does after the first look; every
// later lookup answers from these bytes. Throws OddFile for no regular file
// or a file too large, else what the launcher's reading throws (EInOutError).
Text ReadSettingsOnce(System& real, const SettingsFile& settings);

// Any file of the deployment (the template) read in the same way, from its
// path: refused with OddFile as above, else what the launcher's reading
// throws.
Text ReadLimited(System& system, const Text& path);

// Shows the launcher the deployment around one settings file, as if the
// launcher that reads it had been started by `user`: the settings come from
// `bytes`, the file as read once (or, where none, from the protected mode's
// helper for the user's own entry), whatever the executable is called; the
// template from the launcher's folder, and the logon script is kept in
// memory instead of being written.
class DeploymentSystem : public DelegatingSystem {
 public:
  DeploymentSystem(System& real, const SettingsFile& settings, std::optional<std::string_view> bytes, Text user);

  // The logon script of the last successful WriteLogonScript.
  const Text& script() const { return script_; }

  Text ExecutablePath() override { return settings_.launcher; }
  Text UserName() override { return user_; }
  Text TempFolder() override { return Text(); }
  Text ReadProfileString(const Text& file, const Text& section, const Text& key) override;
  // The launcher's own reading, refusing an odd file with OddFile.
  std::unique_ptr<InputFile> OpenRead(const Text& path) override;
  void FlushProfileCache(const Text& file) override;
  std::unique_ptr<OutputFile> CreateReplacement(const Text& path) override;
  void OpenDocument(const Text&) override {}

 private:
  const SettingsFile& settings_;
  std::optional<std::string_view> bytes_;
  Text user_;
  Text script_;
};

// The launcher record for `user` from the settings file's `bytes`, loaded by
// the launcher's own code.
LauncherRecord LoadRecord(System& real, const SettingsFile& settings, std::optional<std::string_view> bytes,
                          const Text& user);

// The logon script the launcher would write for `user`, with every byte of
// the password shown as "*" unless `show_password`. Throws what the
// launcher's start action would throw (EInOutError, EConvertError), or
// OddFile for a template the tool does not read.
Text RenderLogonScript(System& real, const SettingsFile& settings, std::optional<std::string_view> bytes,
                       const Text& user, bool show_password);

// This build's scrambling key as the administrator writes it, e.g. "0xAA".
Text KeyText();

// `path` with "/" turned into the system's separator where "/" is none, so an
// administrator on Windows may write either.
Text NativePath(const System& system, Text path);

}  // namespace morvane::admin
