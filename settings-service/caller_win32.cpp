#include "settings-service/caller_win32.h"

#include <cstdlib>

#include "core/trusted/exception.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/wide_text_win32.h"

namespace morvane::service {

namespace {

[[noreturn]] void Refuse(const Text& what) { throw Exception(what + ": " + SystemErrorText(GetLastError())); }

// The thread's impersonation token, taken while impersonating and checked
// with the service's own rights (open as self).
Handle CallerToken(HANDLE pipe) {
  if (!ImpersonateNamedPipeClient(pipe)) Refuse("can't identify the caller (ImpersonateNamedPipeClient)");
  HANDLE token = nullptr;
  const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  const DWORD error = GetLastError();
  // Nothing else runs as the caller; a service that can't stop being the
  // caller must not go on at all.
  if (!RevertToSelf()) std::abort();
  if (!opened) {
    SetLastError(error);
    Refuse("can't read the caller's token (OpenThreadToken)");
  }
  return Handle(token);
}

std::vector<BYTE> TokenUserSid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    Refuse("can't read the caller's account (GetTokenInformation)");
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) Refuse("the caller's token holds no valid account");
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

// A wide name in the ANSI code page, as GetUserNameA gives the launcher its
// user's name; empty when it doesn't map back exactly, as the answer would
// then be for a name that is not the caller's.
Text AnsiExactly(const std::wstring& wide) {
  const Text ansi = AnsiFromWide(wide);
  return WideFromAnsi(ansi) == wide ? ansi : Text();
}

}  // namespace

Caller IdentifyCaller(HANDLE pipe) {
  const Handle token = CallerToken(pipe);
  Caller caller;
  caller.sid = TokenUserSid(token.get());
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, caller.sid.data(), name, &name_size, domain, &domain_size, &use)) {
    Refuse("the caller's account has no name (LookupAccountSidW)");
  }
  caller.name = AnsiExactly(name);
  caller.domain = AnsiFromWide(domain);
  if (caller.name.empty()) throw Exception("the caller's account name can't be written in the system's code page");
  return caller;
}

bool WindowsAccounts::NamesCaller(const Text& name) const {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  wchar_t domain[256];
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, WideFromAnsi(name).c_str(), sid, &sid_size, domain, &domain_size, &use)) {
    return false;
  }
  return use == SidTypeUser && EqualSid(sid, const_cast<BYTE*>(caller_sid_.data()));
}

}  // namespace morvane::service
