/*
 * Supplies the security descriptor for the protected settings file and judges the one a file
 * already has. ProtectedFileProblems looks at the owner first, then at the DACL, where
 * ForbiddenGrants gets the rights each account may hold and the mask of rights that matter. Both
 * steps rely on IsAdministration, so an account accepted as owner may also hold any right.
 */
#include "admin/protected_file_win32.h"

#include <sddl.h>

#include <string>

#include "core/trusted/settings_service.h"

namespace morvane::admin {

namespace {

// Windows Installer's own account, which owns what the system installs.
constexpr wchar_t kTrustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool IsTrustedInstaller(PSID sid) {
  PSID trusted = nullptr;
  // The converted SID is allocated by the system and must be released with LocalFree. If the
  // conversion fails, the account counts as an ordinary one and is reported rather than passed
  // over.
  if (!ConvertStringSidToSidW(kTrustedInstallerSid, &trusted)) return false;
  const bool same = EqualSid(sid, trusted);
  LocalFree(trusted);
  return same;
}

// Accounts that may do anything with the file: the system's own.
bool IsAdministration(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         IsTrustedInstaller(sid);
}

// Reading it, changing it, its DACL or its owner; and generic rights as
// such.
constexpr ACCESS_MASK kWatched = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE;

}  // namespace

ObjectSecurity ProtectedFileSecurity() {
  // "O:BA" names the built-in Administrators group as owner, ahead of the DACL text.
  return ObjectSecurity::FromSddl((L"O:BA" + std::wstring(kProtectedFileSddl)).c_str());
}

std::vector<Text> ProtectedFileProblems(const ObjectSecurity& security, const Text& path) {
  const Text fix = "; run 'morvane-admin protect " + path + "'";
  std::vector<Text> problems;
  // Without an owner in the descriptor this finding is left out, but the DACL is still judged.
  if (security.owner() != nullptr && !IsAdministration(security.owner())) {
    problems.push_back("this file belongs to " + AccountName(security.owner()) +
                       ", who may let anyone read it at any time, and with it every user's password" + fix +
                       " as administrator, which gives it to Administrators");
  }
  const AllowedRights allowed = [](PSID sid) -> ACCESS_MASK {
    if (IsAdministration(sid)) return ~ACCESS_MASK{0};
    // FILE_GENERIC_READ is made of specific and standard rights and doesn't contain the
    // GENERIC_READ bit itself.
    return IsWellKnownSid(sid, WinLocalServiceSid) ? FILE_GENERIC_READ : 0;
  };
  for (const ForbiddenGrant& grant : ForbiddenGrants(security.dacl(), allowed, kWatched)) {
    const Text who = AccountName(const_cast<BYTE*>(grant.account.data())) + " may " + RightsShown(grant.rights) +
                     " it" + (grant.callback ? " (by a conditional entry)" : "");
    // Each grant yields one finding, and reading takes precedence: FILE_READ_DATA with WRITE_DAC
    // is reported here, WRITE_DAC alone below, since its holder could rewrite the DACL to gain
    // access.
    if (grant.rights & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) {
      problems.push_back(
          "users can read this file, and with it every user's password, although the settings "
          "service morvane-settings answers them: " +
          who + fix);
    } else {
      problems.push_back(who +
                         ", and so let themselves read every user's password or change what every user's "
                         "launcher reads" +
                         fix);
    }
  }
  return problems;
}

}  // namespace morvane::admin
