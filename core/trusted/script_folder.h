#pragma once

#include "core/trusted/exception.h"
#include "core/trusted/text.h"

// One rule per OS: script_folder_posix.cpp; on Windows, where no privileged
// program needs it, core/script_folder_win32.cpp (its contract there).
namespace morvane {

// Why the rule below gives the user no folder of their own. Message() names
// the folder, its owner and the fix, for the runner's terminal; Code() is
// the errno, for the launcher's own message ("Dateizugriff verweigert").
class ScriptFolderRefused : public Exception {
 public:
  ScriptFolderRefused(int code, Text message) : Exception(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The folder the logon script is written to, and the only folder the script
// runner accepts it from, without a trailing "/". In order:
//   1. `temp`, as the launcher has always honoured it;
//   2. XDG_RUNTIME_DIR, when it is a folder of the user's own that nobody
//      else may enter: private, and in memory, so the password never
//      reaches a disk;
//   3. TMPDIR, and last /tmp: used as they are when they are the user's own
//      and only the user may write there; otherwise, when root's, the
//      user's own folder "morvane-<uid>" inside them, made with mode 0700.
// Throws ScriptFolderRefused when TMPDIR belongs to another account
// (whatever its mode: its owner may change it), or that own folder can't be
// made, or exists but is a link, someone else's or open to others: the
// script is never put where another user can replace or block it.
Text LogonScriptFolder();

}  // namespace morvane
