#pragma once

// How the Windows connect helper takes the logon script it is handed: the
// launcher's own script, from the user's own logon-script folder, looked at
// before anything in it changes, and gone once read.

#include <functional>
#include <string>

namespace morvane::connect {

// Patience with another program (a virus scanner, a search indexer) that
// holds the script open, in milliseconds.
inline constexpr unsigned kScriptHolderPatience = 3000;

// The logon script's first lines, up to its data lines (or kMaxScriptHead),
// for the script that `argument` (the script's path, "%~f0") names; the
// script is then emptied, renamed out of the launcher's way and deleted.
// Takes only logon.cmd in the user's own logon-script folder (script_folder.h,
// which is judged again here), and only when `argument` names that very
// file and it is the caller's, of one name (no second hard link) and no link
// (no reparse point, and no link on the way that leads out of the folder).
// Anything else is refused with a Refusal (kRefusedStatus) that names the
// file and the fix, and nothing in any file has changed. A script another
// program holds open is waited for up to kScriptHolderPatience; then the
// refusal says plainly that the file with the password is still there, and
// how to remove it. `warn` gets the same when the script was read but its
// bytes stay on disk for another program's sake.
std::string TakeLogonScript(const std::wstring& argument, const std::function<void(const std::string&)>& warn);

}  // namespace morvane::connect
