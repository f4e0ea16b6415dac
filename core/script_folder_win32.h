#pragma once

// The Windows side of the logon-script folder's rule
// (core/trusted/script_folder.h), for the launcher, which writes the script
// there, and the connect helper, which takes it only from there. No
// privileged program needs it, so it lives outside the trusted base.
//
// LogonScriptFolder() on Windows: `temp`, as the launcher has always read it
// (unset: the current drive's root). Throws ScriptFolderRefused when it is a
// link (a reparse point), when an account other than the user, SYSTEM and
// Administrators owns it (its owner may change who may enter), or when its
// DACL lets any other account read or write it: there they could read the
// password in the script, or replace the script before cmd runs it. A folder
// that can't be opened is given as it is, to fail where the script is
// written with the message that names the real fault.

#include <windows.h>

#include <optional>

#include "core/trusted/handle_win32.h"
#include "core/trusted/script_folder.h"
#include "core/security_descriptor_win32.h"

namespace morvane {

// The logon-script folder, opened and judged.
struct OpenedScriptFolder {
  Text path;  // UTF-8, as `temp` names it, without trailing separators
  // The folder judged, held open without sharing its deletion, so nobody can
  // rename it away or remove it while it is held; none when it could not be
  // opened, and `path` is left to fail where it is used.
  Handle folder;
};

// LogonScriptFolder() with the folder held. Throws ScriptFolderRefused.
OpenedScriptFolder OpenLogonScriptFolder();

// Why the folder `path` (UTF-8), with these attributes and this owner and
// DACL, is not a folder of the account `user` alone: the detail of
// ScriptFolderRefused, in the ANSI code page. None when it is.
std::optional<Text> ScriptFolderProblem(const Text& path, DWORD attributes, const ObjectSecurity& security, PSID user);

// The descriptor a logon script is made with: `user` its owner and the one
// account its DACL lets in, nothing inherited.
ObjectSecurity OwnerOnlySecurity(PSID user);

}  // namespace morvane
