/*
 * Decides whether the name of a [user] entry can match the bare logon name that lookups use.
 * Resolve turns a name into a SID and back into the account's own name. NeverLookedUp builds on
 * that to tell why an entry with a domain goes unused and which name to use instead.
 * JudgeAccountName and AccountNameFindings both ask it first, so a name refused when storing is
 * also reported when checking. Only JudgeAccountName goes on to warn about unknown accounts and
 * non-users.
 */
#include <windows.h>

#include <optional>
#include <string>

#include "core/trusted/profile_lines.h"
#include "core/trusted/settings_fields.h"
#include "core/system_win32.h"
#include "admin/account_names.h"

namespace morvane::admin {

namespace {

// What Windows makes of an entry's name.
struct Resolved {
  bool found = false;
  DWORD error = 0;  // why not, when not found
  SID_NAME_USE use = SidTypeUnknown;
  Text name;  // the account's own name, without its domain
};

// The first lookup gives the SID and the kind of account, the second the name the system itself
// holds for that SID: 'CORP\jdoe' comes back as 'jdoe'. If either fails, found stays false and
// error holds that call's code.
Resolved Resolve(const Text& user) {
  Resolved resolved;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  wchar_t domain[256];
  DWORD domain_size = 256;
  if (!LookupAccountNameW(nullptr, WideFromAnsi(user).c_str(), sid, &sid_size, domain, &domain_size, &resolved.use)) {
    resolved.error = GetLastError();
    return resolved;
  }
  wchar_t name[256];
  DWORD name_size = 256;
  // The first lookup overwrote the size with the length of the domain it wrote, so the full
  // capacity has to be set again.
  domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    resolved.error = GetLastError();
    return resolved;
  }
  resolved.found = true;
  resolved.name = AnsiFromWide(name);
  return resolved;
}

// An entry name no launcher looks up: why, and the name that it would.
struct Unused {
  // Has no full stop, because the callers append their advice to it.
  Text why;
  Text bare;
};

// The launcher's and the service's lookups use the logon name Windows gives
// them (GetUserName), which holds no domain.
std::optional<Unused> NeverLookedUp(const Text& user) {
  const std::size_t backslash = user.rfind('\\');
  const std::size_t at = user.find('@');
  // Plain names leave here without any account lookup.
  if (backslash == Text::npos && at == Text::npos) return std::nullopt;
  const Resolved resolved = Resolve(user);
  // An account's own name may hold '@'.
  if (resolved.found && resolved.name == user) return std::nullopt;
  // The system's own name is preferred to cutting the text, since the part before '@' in a logon
  // name can differ from the account's name.
  Text bare = resolved.found ? resolved.name : user;
  if (!resolved.found) {
    // Without an account only the text is left to cut: 'CORP\jdoe@site' becomes 'jdoe@site', then
    // 'jdoe'.
    if (backslash != Text::npos) bare = bare.substr(backslash + 1);
    const std::size_t bare_at = bare.find('@');
    if (bare_at != Text::npos) bare = bare.substr(0, bare_at);
  }
  return Unused{"'" + user + "' names the account with its domain, but the launcher and the settings service look " +
                    "up the bare logon name Windows gives them, so no user ever gets this entry" +
                    (resolved.found ? Text() : Text(" (this computer can't resolve the name either: check it)")),
                bare};
}

}  // namespace

AccountNameVerdict JudgeAccountName(const Text& user) {
  if (std::optional<Unused> unused = NeverLookedUp(user)) {
    return {true, unused->why + "; store the password as '" + unused->bare + "' instead"};
  }
  const Resolved resolved = Resolve(user);
  if (resolved.found) {
    if (resolved.use == SidTypeUser) return {};
    return {false, "warning: '" + user +
                       "' is the name of a group or a computer, not of a user, so no user's launcher looks it up; "
                       "the password is stored all the same (check the spelling: the entry must be a user's logon "
                       "name)"};
  }
  // This code means that the lookup worked and found no account; any other code leaves the
  // question open, hence the separate message below.
  if (resolved.error == ERROR_NONE_MAPPED) {
    return {false, "warning: neither this computer nor its domain knows an account '" + user +
                       "'; the password is stored all the same, for the computers that know one (check the "
                       "spelling: the entry must be the user's logon name, without a domain)"};
  }
  return {false, "warning: can't tell whether '" + user + "' is an account (" + SystemErrorText(resolved.error) +
                     "); the password is stored all the same"};
}

std::vector<Finding> AccountNameFindings(const SettingsFile& settings, std::string_view bytes) {
  std::vector<Finding> findings;
  // Has to outlive the cursor, which walks its view.
  const ProfileText text(bytes);
  ProfileCursor cursor(text.view());
  if (!cursor.FindSection(kPasswordSetting.section)) return findings;
  for (ProfileLine line; cursor.NextInSection(line);) {
    if (line.kind != ProfileLine::Kind::kEntry) continue;
    if (std::optional<Unused> unused = NeverLookedUp(Text(line.name))) {
      findings.push_back({settings.path, line.number,
                          "this entry is never used: " + unused->why + "; store it as '" + unused->bare +
                              "' (morvane-admin set-password " + settings.path + " " + unused->bare +
                              ") and delete this line"});
    }
  }
  return findings;
}

}  // namespace morvane::admin
