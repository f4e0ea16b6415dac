#pragma once

#include "core/exceptions.h"
#include "core/text.h"

// The folder the logon script is written to, and the only folder it is
// taken from (the Linux runner, the Windows connect helper): one rule per
// OS, script_folder_posix.cpp and script_folder_win32.cpp.
namespace morvane {

// Why the rule below gives the user no folder of their own. Message() is the
// launcher's own ("Dateizugriff verweigert"); Detail() names the folder, its
// owner or who else may use it, and the fix, for the tools that speak
// English (the runner's terminal, the connect helper's console).
class ScriptFolderRefused : public EInOutError {
 public:
  ScriptFolderRefused(const EInOutError& error, Text detail) : EInOutError(error), detail_(std::move(detail)) {}
  const Text& Detail() const { return detail_; }

 private:
  Text detail_;
};

// The folder the logon script is written to, and the only folder the script
// runner accepts it from, without a trailing separator.
//
// POSIX, in order:
//   1. `temp`, as the launcher has always honoured it;
//   2. XDG_RUNTIME_DIR, when it is a folder of the user's own that nobody
//      else may enter: private, and in memory, so the password never
//      reaches a disk;
//   3. TMPDIR, and last /tmp: used as they are when they are the user's own
//      and only the user may write there; otherwise, when root's, the
//      user's own folder "morvane-<uid>" inside them, made with mode 0700.
// Throws ScriptFolderRefused ("Dateizugriff verweigert") when TMPDIR
// belongs to another account (whatever its mode: its owner may change it),
// or that own folder can't be made, or exists but is a link, someone else's
// or open to others: the script is never put where another user can replace
// or block it.
//
// Windows: `temp`, as the launcher has always read it (unset: the current
// drive's root). Throws ScriptFolderRefused when it is a link (a reparse
// point), when an account other than the user, SYSTEM and Administrators
// owns it (its owner may change who may enter), or when its DACL lets any
// other account read or write it: there they could read the password in
// the script, or replace the script before cmd runs it. A folder that can't
// be opened is given as it is, to fail where the script is written with the
// message that names the real fault.
Text LogonScriptFolder();

}  // namespace morvane
