#pragma once

#include <string_view>
#include <vector>

#include "core/trusted/text.h"
#include "admin/deployment.h"
#include "admin/settings_file.h"

// Whether a [user] entry's name can ever be the name a launcher looks up.
// One implementation per OS: account_names_posix.cpp, account_names_win32.cpp.
namespace morvane::admin {

// What set-password says of the entry name `user` before it stores it.
struct AccountNameVerdict {
  bool refused = false;  // no launcher would ever look it up: nothing is stored
  Text message;          // why, with the name to use; empty when all is well
};

// Linux: a warning when no account of this machine has the name (it is
// stored all the same, for the machines that have one). Windows: refused
// when the name holds a domain (DOMAIN\name, name@domain), which the
// launcher and the settings service never look up, naming the bare name to
// use; a warning when it resolves (LookupAccountNameW) to no account or to
// no user. Never throws.
AccountNameVerdict JudgeAccountName(const Text& user);

// What check reports of the [user] entries of the settings file, whose
// bytes (read once) are `bytes`, that no launcher ever looks up (Windows:
// names with a domain), each at its line with the name to use; nothing on
// Linux.
std::vector<Finding> AccountNameFindings(const SettingsFile& settings, std::string_view bytes);

}  // namespace morvane::admin
