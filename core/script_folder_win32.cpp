#include "core/script_folder_win32.h"

#include <string>
#include <vector>

#include "core/trusted/exception.h"
#include "core/trusted/wide_text_win32.h"

namespace morvane {

namespace {

// The folder `temp` names, UTF-8, without trailing separators; "" when it
// is unset or empty.
Text TempVariable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD size = GetEnvironmentVariableW(L"temp", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return Text();
    if (size < buffer.size()) {
      Text folder = Utf8(std::wstring_view(buffer.data(), size));
      while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
      return folder;
    }
    buffer.resize(size);  // the size it needs, with the terminating zero
  }
}

const char kOwnTemp[] =
    "set TEMP to a folder of your own that only you, SYSTEM and Administrators may enter, such as your profile's "
    "%LOCALAPPDATA%\\Temp (where a policy sets TEMP, ask your administrator)";

// Rights on a folder that let an account see or change what is in it, or
// who may: listing, adding files or folders, deleting, the DACL and owner.
constexpr ACCESS_MASK kFolderUse =
    FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;

bool IsOneOf(PSID sid, std::initializer_list<WELL_KNOWN_SID_TYPE> types) {
  for (WELL_KNOWN_SID_TYPE type : types) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

[[noreturn]] void Refuse(DWORD error, const Text& detail) {
  throw ScriptFolderRefused(static_cast<int>(error), detail);
}

// Opening errors that mean there is no such folder to judge.
bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME ||
         error == ERROR_NOT_READY || error == ERROR_DIRECTORY;
}

}  // namespace

std::optional<Text> ScriptFolderProblem(const Text& path, DWORD attributes, const ObjectSecurity& security, PSID user) {
  const Text shown =
      "TEMP " + (path.empty() ? Text("(unset, so the current drive's root)") : AnsiFromWide(WidePath(path)));
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return shown + " is a link (a junction or symbolic link), which leads where its owner chooses; set TEMP to the " +
           "folder itself";
  }
  auto trusted = [user](PSID sid) {
    return EqualSid(sid, user) || IsOneOf(sid, {WinLocalSystemSid, WinBuiltinAdministratorsSid});
  };
  if (!trusted(security.owner())) {
    return shown + " belongs to " + AccountName(security.owner()) + ", not to you, so nothing in it is yours; " +
           kOwnTemp;
  }
  // CREATOR OWNER and OWNER RIGHTS stand for the owner, judged above.
  const AllowedRights allowed = [&](PSID sid) -> ACCESS_MASK {
    return trusted(sid) || IsOneOf(sid, {WinCreatorOwnerSid, WinCreatorOwnerRightsSid}) ? ~ACCESS_MASK{0} : 0;
  };
  const std::vector<ForbiddenGrant> grants = ForbiddenGrants(security.dacl(), allowed, kFolderUse);
  if (grants.empty()) return std::nullopt;
  const ForbiddenGrant& grant = grants.front();
  return shown + " is open to others: " + AccountName(const_cast<BYTE*>(grant.account.data())) + " may " +
         RightsShown(grant.rights) + " there" + (grant.callback ? " (by a conditional entry)" : "") +
         ", so they could read the password in your logon script or replace the script; " + kOwnTemp;
}

OpenedScriptFolder OpenLogonScriptFolder() {
  OpenedScriptFolder opened;
  opened.path = TempVariable();
  const std::wstring wide = opened.path.empty() ? std::wstring(L"\\") : WidePath(opened.path);
  const DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  opened.folder = Handle(
      CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
  // Someone of the user's own holds it open to delete: judged all the same,
  // not held.
  if (!opened.folder.valid() && GetLastError() == ERROR_SHARING_VIOLATION) {
    opened.folder = Handle(CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, flags, nullptr));
  }
  const Text shown = "TEMP " + AnsiFromWide(wide);
  if (!opened.folder.valid()) {
    const DWORD error = GetLastError();
    if (IsMissing(error)) return opened;
    Refuse(error, shown + " can't be examined (" + SystemErrorText(error) + "); " + kOwnTemp);
  }
  BY_HANDLE_FILE_INFORMATION info;
  ObjectSecurity security;
  if (!GetFileInformationByHandle(opened.folder.get(), &info) || !security.Read(opened.folder.get())) {
    const DWORD error = GetLastError();
    Refuse(error, shown + " can't be examined (" + SystemErrorText(error) + "); " + kOwnTemp);
  }
  // A file of that name: writing below it fails with its own message.
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    opened.folder.Reset();
    return opened;
  }
  SidBytes user;
  try {
    user = ProcessUserSid();
  } catch (const Exception& error) {
    Refuse(ERROR_ACCESS_DENIED, error.Message());
  }
  if (std::optional<Text> problem = ScriptFolderProblem(opened.path, info.dwFileAttributes, security, user.data())) {
    Refuse(ERROR_ACCESS_DENIED, *problem);
  }
  return opened;
}

Text LogonScriptFolder() { return OpenLogonScriptFolder().path; }

ObjectSecurity OwnerOnlySecurity(PSID user) {
  const std::wstring sid = SidText(user);
  if (sid.empty()) throw Exception("can't name this program's account: " + SystemErrorText(GetLastError()));
  return ObjectSecurity::FromSddl((L"O:" + sid + L"D:P(A;;FA;;;" + sid + L")").c_str());
}

}  // namespace morvane
