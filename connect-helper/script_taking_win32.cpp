#include "connect-helper/script_taking_win32.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "connect-helper/windows_client.h"
#include "core/exceptions.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/paths.h"
#include "core/trusted/refusal.h"
#include "core/script_folder_win32.h"
#include "core/security_descriptor_win32.h"
#include "core/system_win32.h"

namespace morvane::connect {

namespace {

constexpr DWORD kRetryStep = 100;  // ms between tries while another program holds the script

// A path for the user: the long form's "\\?\" left out.
std::string Shown(const std::wstring& path) {
  return AnsiFromWide(path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path);
}
std::string ErrorText(DWORD code) { return "Windows error " + std::to_string(code); }

[[noreturn]] void Refuse(const std::string& message) { throw Refusal(kRefusedStatus, message); }

// What to do with a script that is not the launcher's: it is left as it
// is, so the user decides.
std::string LeftAsItIs(const std::wstring& path) {
  return "; it was left as it is. Delete it (del \"" + Shown(path) + "\") and start Morvane again.";
}

// The plain words for a script whose password stays on disk, and what to do.
std::string StillThere(const std::wstring& path, DWORD error) {
  return "the logon script " + Shown(path) +
         ", which holds your password in clear, is still there: another program (a virus scanner or a search "
         "indexer?) keeps it open (" +
         ErrorText(error) + "). ";
}
std::string DeleteOnceLetGo(const std::wstring& path) {
  return "Delete it yourself once that program has let go of it: del \"" + Shown(path) + "\"";
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring_view FileNameOf(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// The path the system resolves an open file or folder to, every link on the
// way followed; empty when it has none to give.
std::wstring FinalPath(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) return std::wstring();
    if (size < buffer.size()) return std::wstring(buffer.data(), size);
    buffer.resize(size);
  }
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The script, opened to be read, emptied and deleted, never through a link
// at its own name. Another program may hold it: cmd while it runs the
// script (reading and deleting is all that is asked then), or a scanner,
// which lets go within moments. `writable` says whether it may be emptied.
// Refuses with `missing` when there is no script.
Handle OpenScript(const std::wstring& path, bool& writable, const std::string& missing) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const ULONGLONG give_up = GetTickCount64() + kScriptHolderPatience;
  for (;;) {
    writable = true;
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL, share, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid() && GetLastError() == ERROR_SHARING_VIOLATION) {
      writable = false;
      file = Handle(CreateFileW(path.c_str(), GENERIC_READ | DELETE | READ_CONTROL, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
    if (file.valid()) return file;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) Refuse(missing);
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) {
      Refuse("the logon script " + Shown(path) + " can't be opened (" + ErrorText(error) + ").");
    }
    if (GetTickCount64() >= give_up) {
      Refuse(StillThere(path, error) + "No connection was started. " + DeleteOnceLetGo(path));
    }
    Sleep(kRetryStep);
  }
}

// Refuses the open script at `path` unless it is the caller's own, of one
// name, and lies in `folder` itself rather than where a link leads.
void JudgeScript(HANDLE script, const BY_HANDLE_FILE_INFORMATION& info, HANDLE folder, const std::wstring& path) {
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    Refuse("the logon script " + Shown(path) + " is a link (a junction or symbolic link), not the file the launcher " +
           "writes" + LeftAsItIs(path));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Refuse("the logon script " + Shown(path) + " is a folder.");
  if (info.nNumberOfLinks != 1) {
    Refuse("the logon script " + Shown(path) + " has " + std::to_string(info.nNumberOfLinks) +
           " names (hard links), and the launcher writes a file of one: what the file holds can be read, and what "
           "it is changed to, through another name" +
           LeftAsItIs(path));
  }
  ObjectSecurity security;
  if (!security.Read(script)) {
    Refuse("the logon script " + Shown(path) + "'s owner can't be read (" + ErrorText(GetLastError()) + ").");
  }
  SidBytes caller;
  try {
    caller = ProcessUserSid();
  } catch (const Exception& error) {
    Refuse(error.Message() + "; the logon script " + Shown(path) + " was left as it is.");
  }
  if (!EqualSid(security.owner(), const_cast<BYTE*>(caller.data()))) {
    Refuse("the logon script " + Shown(path) + " belongs to " + AccountName(security.owner()) +
           ", not to you, so the launcher did not write it for you" + LeftAsItIs(path));
  }
  const std::wstring final_path = FinalPath(script);
  const std::wstring expected = FinalPath(folder) + L"\\" + WideFromAnsi(kLogonScriptName);
  if (final_path.empty() || !SameName(final_path, expected)) {
    Refuse("the logon script " + Shown(path) + " leads to " +
           (final_path.empty() ? "an unknown place" : Shown(final_path)) +
           ", outside your logon-script folder (a link on its way)" + LeftAsItIs(path));
  }
}

// Renames the open file to `away` in its folder.
bool RenameTo(HANDLE file, const std::wstring& away) {
  // The structure ends with the name; 8-byte units keep its handle aligned.
  std::vector<std::uint64_t> info((sizeof(FILE_RENAME_INFO) + (away.size() + 1) * sizeof(wchar_t) + 7) / 8);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(away.size() * sizeof(wchar_t));
  std::wmemcpy(rename->FileName, away.c_str(), away.size() + 1);
  return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(info.size() * sizeof info[0]));
}

// Waits until no file is left at `path`; false when one still is.
bool Vanishes(const std::wstring& path) {
  const ULONGLONG give_up = GetTickCount64() + kScriptHolderPatience;
  while (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount64() >= give_up) return false;
    Sleep(kRetryStep);
  }
  return true;
}

}  // namespace

std::string TakeLogonScript(const std::wstring& argument, const std::function<void(const std::string&)>& warn) {
  const std::wstring script_name = WideFromAnsi(kLogonScriptName);
  if (!SameName(FileNameOf(argument), script_name)) {
    Refuse("it reads and deletes only the launcher's logon script, " + std::string(kLogonScriptName) + ", not " +
           Shown(argument) + ".");
  }
  OpenedScriptFolder folder;
  try {
    folder = OpenLogonScriptFolder();
  } catch (const ScriptFolderRefused& refused) {
    Refuse("you have no logon-script folder of your own: " + refused.Message() + ". " + Shown(argument) +
           " was left as it is.");
  }
  const std::wstring own_folder = folder.path.empty() ? std::wstring() : WidePath(folder.path);
  if (!folder.folder.valid()) {
    Refuse("your logon-script folder TEMP " + (own_folder.empty() ? std::string("(unset)") : Shown(own_folder)) +
           " can't be opened; " + Shown(argument) + " was left as it is.");
  }
  // The script is opened in the folder judged, never through `argument`,
  // which only has to name that very file.
  const std::wstring path = own_folder + L"\\" + script_name;
  const std::string not_own = "it reads and deletes only the launcher's logon script in your own temp folder, " +
                              Shown(path) + ", not " + Shown(argument) + ", which was left as it is.";
  BY_HANDLE_FILE_INFORMATION named;
  {
    const Handle given(CreateFileW(argument.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!given.valid()) {
      Refuse("the logon script " + Shown(argument) + " can't be opened (" + ErrorText(GetLastError()) + ").");
    }
    if (!GetFileInformationByHandle(given.get(), &named)) Refuse(not_own);
  }
  bool writable = true;
  Handle file = OpenScript(path, writable, not_own);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) {
    Refuse("the logon script " + Shown(path) + " can't be examined (" + ErrorText(GetLastError()) + ").");
  }
  if (!SameFile(info, named)) Refuse(not_own);
  JudgeScript(file.get(), info, folder.folder.get(), path);

  std::string head;
  char buffer[4096];
  DWORD got = 0;
  while (!HasDataLines(head) && head.size() < kMaxScriptHead &&
         ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    head.append(buffer, got);
  }
  WipeBytes(buffer, sizeof buffer);
  // Emptied, the bytes are gone at once, even while cmd (which may hold the
  // script open until it ends) keeps the file itself.
  bool emptied = false;
  if (writable) {
    LARGE_INTEGER start{};
    emptied = SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
  }
  // Renamed, the name is free for the launcher's next script at once.
  const std::wstring away = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".deleted";
  const std::wstring& left = RenameTo(file.get(), away) ? away : path;
  FILE_DISPOSITION_INFO dispose{TRUE};
  const bool deleted = SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
  const DWORD delete_error = GetLastError();
  file.Reset();
  if (!deleted && !emptied) {
    warn(StillThere(left, delete_error) + "It could not be deleted. " + DeleteOnceLetGo(left));
  } else if (!emptied && !Vanishes(left)) {
    warn(StillThere(left, ERROR_SHARING_VIOLATION) +
         "Windows deletes it once that program lets go of it; if it is still there later, delete it yourself: "
         "del \"" +
         Shown(left) + "\"");
  }
  return head;
}

}  // namespace morvane::connect
