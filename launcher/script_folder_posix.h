#pragma once

#include "launcher/text.h"

namespace morvane {

// The folder the logon script is written to, and the only folder the script
// runner accepts it from, without a trailing "/". In order:
//   1. `temp`, as the launcher has always honoured it;
//   2. XDG_RUNTIME_DIR, when it is a folder of the user's own that nobody
//      else may enter: private, and in memory, so the password never
//      reaches a disk;
//   3. TMPDIR, and last /tmp: used as they are when only the user may write
//      there, otherwise the user's own folder "morvane-<uid>" inside them,
//      made with mode 0700.
// Throws EInOutError ("Dateizugriff verweigert") when that own folder exists
// but is a link, someone else's or open to others: the script is never put
// where another user can replace or block it.
Text LogonScriptFolder();

}  // namespace morvane
