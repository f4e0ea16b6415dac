#pragma once

#include "launcher/text.h"

// Writing one entry of a settings file. One implementation per OS:
// settings_store_posix.cpp (our own writer, tools/profile_writer.h) and
// settings_store_win32.cpp (the Windows profile functions).
namespace morvane::admin {

// Sets `key` in `section` of the settings file at `path` so that the launcher
// reads `value`, creating the file (not its folder) when it is missing. The
// rest of the file is left as it is. A link is followed, and an existing
// file keeps its permissions.
// Throws EProfileWrite when the file can't hold the name or value, Exception
// when it can't be read or written; the file is then unchanged.
void StoreProfileString(const Text& path, const Text& section, const Text& key, const Text& value);

// `path` made absolute against the current folder; the file need not exist.
// The profile functions look for a bare file name in the Windows folder, so
// every settings path goes through this first.
Text FullSettingsPath(const Text& path);

}  // namespace morvane::admin
