#pragma once

// The protected mode's settings file on Windows: the descriptor `protect`
// gives it, and what `check` judges in the one it has.

#include <vector>

#include "core/security_descriptor_win32.h"
#include "core/trusted/text.h"

namespace morvane::admin {

// What `protect` gives the file: Administrators its owner, and the DACL
// kProtectedFileSddl (SYSTEM and Administrators full control, Local Service
// read, nothing inherited).
ObjectSecurity ProtectedFileSecurity();

// What `check` reports of the protected settings file at `path` with
// `security`, each a finding's message with its fix: an owner other than
// SYSTEM, Administrators and TrustedInstaller (an owner may change the DACL
// at any time), and every entry that lets another account read the file,
// change it, its DACL or its owner, or grants it generic rights, a
// conditional (callback) entry as much as a plain one. Local Service may
// read the file, nothing more.
std::vector<Text> ProtectedFileProblems(const ObjectSecurity& security, const Text& path);

}  // namespace morvane::admin
