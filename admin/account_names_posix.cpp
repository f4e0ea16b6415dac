#include "admin/account_names.h"

namespace morvane::admin {

AccountNameVerdict JudgeAccountName(const Text& user) {
  if (IsLocalAccount(user)) return {};
  return {false, "warning: there is no account '" + user +
                     "' on this machine; the password is stored all the same, for the machines that have one (check "
                     "the spelling: the entry must match the account's name)"};
}

// An account's name may hold '@' or '\' (a directory's users, through SSSD),
// so every name can match somewhere.
std::vector<Finding> AccountNameFindings(const SettingsFile&, std::string_view) { return {}; }

}  // namespace morvane::admin
