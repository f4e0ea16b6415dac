#pragma once

// One writer at a time for a settings file: set-password and protect take
// this lock around all they read and change.

#include "core/trusted/io_posix.h"
#include "core/trusted/text.h"

namespace morvane::admin {

// How long a second run waits for the first before it gives up.
constexpr int kLockWaitSeconds = 10;

// Holds the lock of the settings file `name` in the folder open at `folder`
// (shown as `path`) until destroyed: a POSIX lock on the file NAME.lock
// beside it, never the settings file itself, which a change replaces. The
// lock file is made for the change and removed after it (one a killed run
// left is taken over). Waits up to kLockWaitSeconds for another holder,
// then throws Exception naming the holder's process and account.
class SettingsLock {
 public:
  SettingsLock(int folder, const Text& name, const Text& path);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

 private:
  FileDescriptor folder_;
  Text name_;
  FileDescriptor fd_;
};

}  // namespace morvane::admin
