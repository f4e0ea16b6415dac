#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/trusted/text.h"

// Writing one entry of a settings file. One implementation per OS:
// settings_store_posix.cpp (our own writer, admin/profile_writer.h) and
// settings_store_win32.cpp (the Windows profile functions).
namespace morvane::admin {

// What the administrator allows a change of a settings file.
struct StoreOptions {
  // Write a file that another account owns or may write, or that lies in a
  // folder such an account may change (POSIX). Even so, no link is followed
  // through such a folder, and no missing or empty file is filled there.
  bool allow_others = false;
};

// A settings file opened for one change. On POSIX it is found without
// following what another account controls and judged when opened, and the
// change is made in the folder then opened, whatever happens to the path
// meanwhile (the administrator typing the password).
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The file that is written: the path given with its links followed.
  virtual const Text& target() const = 0;

  // The file's bytes when it was opened; none when it was missing.
  virtual const std::optional<Text>& bytes() const = 0;

  // Sets `key` in `section` so that the launcher reads `value`, creating the
  // file (not its folder) when it is missing; the rest of the file is left
  // as it is, and so are its owner, group and mode. One change at a time: on
  // POSIX under the lock of set-password and protect, re-reading the file
  // first, which `accept` sees (none when missing) and may refuse by
  // throwing. Throws EProfileWrite when the file can't hold the name or
  // value, Exception when it can't be read or written; the file is then
  // unchanged.
  virtual void Store(const Text& section, const Text& key, const Text& value,
                     const std::function<void(const std::optional<Text>&)>& accept) = 0;
};

// Opens the settings file at `path` (absolute) for a change. Throws
// Exception, naming the file or folder, its owner and the fix, when it can't
// be used: on POSIX when another account owns or may write it or a folder on
// its way (unless `options` allow it), when it is no regular file, or when
// it is larger than kMaxSettingsBytes.
std::unique_ptr<SettingsStore> OpenSettingsStore(const Text& path, const StoreOptions& options = {});

// OpenSettingsStore(path)->Store(...), accepting any content.
void StoreProfileString(const Text& path, const Text& section, const Text& key, const Text& value);

// `path` made absolute against the current folder; the file need not exist.
// The profile functions look for a bare file name in the Windows folder, so
// every settings path goes through this first.
Text FullSettingsPath(const Text& path);

}  // namespace morvane::admin
