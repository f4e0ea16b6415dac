#pragma once

#include "core/settings.h"
#include "core/system.h"
#include "core/trusted/paths.h"
#include "core/trusted/text.h"

namespace morvane {

// Where the logon script goes: the temp folder followed by "logon.cmd".
Text LogonScriptPath(System& system);

// Writes the logon script from the template of `record`, each line as
// ScriptLine makes it (line_roles.h), every line ending with CR LF.
// The script is written to a new file that replaces "logon.cmd" only when it
// is complete and on disk. Throws EInOutError, EConvertError or EOutOfMemory;
// both files are then closed and an earlier "logon.cmd" is unchanged.
// Returns the logon script's path.
Text WriteLogonScript(System& system, const LauncherRecord& record);

// The start action: writes the logon script, then asks the shell to open it.
// Nothing is opened when writing fails.
void RunStartAction(System& system, const LauncherRecord& record);

}  // namespace morvane
