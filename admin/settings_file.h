#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "core/system.h"
#include "core/trusted/text.h"

// How a launcher meets a settings file, for the tool's own messages. One
// implementation per OS: settings_file_posix.cpp, settings_file_win32.cpp.
namespace morvane::admin {

struct SettingsFile {
  Text path;  // as given, made absolute
  // The launcher that reads the file: the installed launcher when the file
  // is where its settings link leads, else one beside the file, named after
  // it. Its folder is where skript is looked for.
  Text launcher;
  bool installed = false;
  // For the installed launcher: the folder its settings link leads to, where
  // the site keeps its files.
  Text site_folder;
  // Why the user running the tool can't read the file, in English with the
  // fix where there is one; none when it can be read, or when the settings
  // helper reads it for the user (`helper_answers`).
  std::optional<Text> unreadable;
  bool missing = false;  // unreadable because there is no such file
  // The file is protected: the user can't read it, and the settings helper
  // answers the user's own entry alone.
  bool helper_answers = false;
};

// Why a file of `size` bytes is not read.
inline Text TooLargeFile(std::uint64_t size) {
  return "it is larger than 1 MiB (" + std::to_string(size) +
         " bytes), far more than any settings file or template; name the right file";
}

// Why the file at `path` is not read as a settings file or template: no
// regular file ("not a regular file (a FIFO)") or larger than
// kMaxSettingsBytes. None when it is fine or can't be looked at (the reading
// says why). Follows links.
std::optional<Text> FileShapeProblem(const Text& path);

// Examines the settings file at `path` (an absolute path); one that is no
// regular file or too large is `unreadable`. Never throws.
SettingsFile ExamineSettingsFile(const Text& path);

// What the launcher reading the settings file finds for `key` in `section`,
// answered from `bytes`, the file as the tool read it once: on POSIX by the
// launcher's own reader over those bytes, so a file that changes meanwhile
// is not read again; on Windows, whose profile functions read the file
// themselves, by them.
Text LookUpSetting(System& real, const SettingsFile& settings, std::string_view bytes, const Text& section,
                   const Text& key);

// Whether `user` names an account of this machine (POSIX; Windows judges
// names in account_names_win32.cpp).
bool IsLocalAccount(const Text& user);

}  // namespace morvane::admin
