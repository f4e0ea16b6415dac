// morvane-connect.exe: what the Windows logon script hands itself to. It takes
// the script's path, reads the site, the user and the password from the
// script's data lines (which cmd never runs), deletes the script before
// anything else, and runs the VPN client in the same console with fixed
// options, the password on standard input only, and after it the lines the
// user types (client_console_win32.h). It returns the client's exit code. It
// runs with the user's own rights; nothing here is privileged.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "connect-helper/client_console_win32.h"
#include "connect-helper/windows_client.h"
#include "core/logon_script.h"
#include "core/trusted/text.h"

namespace {

using morvane::Refusal;
using morvane::connect::kNoClientStatus;
using morvane::connect::kRefusedStatus;

// The client, below the 64-bit Program Files where there is one: where
// openconnect's Windows installer puts it.
constexpr wchar_t kClientInProgramFiles[] = L"\\OpenConnect\\openconnect.exe";

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void Close() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

std::wstring Widened(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Narrowed(std::wstring_view wide, UINT code_page) {
  if (wide.empty()) return {};
  const int size =
      WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

// A line for the user on standard error. The texts are the code page's
// bytes; a console shows them as such only through the wide call (its own
// code page is the OEM one).
void Say(std::string_view ansi_text) {
  const std::string line = "morvane-connect: " + std::string(ansi_text) + "\r\n";
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(error, &mode)) {
    const std::wstring wide = Widened(line, CP_ACP);
    WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

std::string ErrorText(DWORD code) { return "Windows error " + std::to_string(code); }

// Ctrl+C and Ctrl+Break reach every program of the console: the client ends
// its session on them, and this helper stays to relay its last words and pass
// on how it ended. A handler, unlike ignoring the signals, is not inherited
// by the client.
BOOL WINAPI KeepWaiting(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

bool IsLogonScriptName(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  const std::wstring expected = Widened(morvane::kLogonScriptName, CP_ACP);
  return name.size() == expected.size() &&
         CompareStringOrdinal(name.data(), static_cast<int>(name.size()), expected.data(),
                              static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

// Opens the script so that it is deleted when the handle closes, whatever
// ends this program.
HANDLE OpenToTake(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The script's first lines, and the script gone: emptied where it may be
// written (cmd may hold it open, which keeps a deleted file's bytes until
// cmd ends), renamed out of the way so the launcher can write the next one
// at once, and deleted when the handle closes.
std::string TakeScript(const std::wstring& path) {
  // Where another program holds it open without letting others write (cmd
  // may), reading and deleting is all that is asked.
  bool writable = true;
  HANDLE opened = OpenToTake(path, GENERIC_READ | GENERIC_WRITE | DELETE);
  if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
    writable = false;
    opened = OpenToTake(path, GENERIC_READ | DELETE);
  }
  if (opened == INVALID_HANDLE_VALUE) {
    throw Refusal(kRefusedStatus, "the logon script " + Narrowed(path, CP_ACP) + " can't be opened (" +
                                      ErrorText(GetLastError()) + ").");
  }
  Handle file(opened);
  std::string head;
  char buffer[4096];
  DWORD got = 0;
  while (!morvane::connect::HasDataLines(head) && head.size() < morvane::connect::kMaxScriptHead &&
         ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    head.append(buffer, got);
  }
  morvane::WipeBytes(buffer, sizeof buffer);
  if (writable) {
    LARGE_INTEGER start{};
    SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
  }
  const std::wstring away = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".deleted";
  // The structure ends with the name; 8-byte units keep its handle aligned.
  std::vector<std::uint64_t> info((sizeof(FILE_RENAME_INFO) + (away.size() + 1) * sizeof(wchar_t) + 7) / 8);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(away.size() * sizeof(wchar_t));
  std::wmemcpy(rename->FileName, away.c_str(), away.size() + 1);
  SetFileInformationByHandle(file.get(), FileRenameInfo, rename, static_cast<DWORD>(info.size() * sizeof info[0]));
  file.Close();
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    Say("warning: the logon script " + Narrowed(path, CP_ACP) +
        " could not be deleted; it holds your password: delete it yourself.");
  }
  return head;
}

// The folder programs are installed in, as the client's installer chose it.
std::wstring ProgramFilesFolder() {
  for (const wchar_t* name : {L"ProgramW6432", L"ProgramFiles"}) {
    wchar_t value[MAX_PATH];
    const DWORD size = GetEnvironmentVariableW(name, value, MAX_PATH);
    if (size > 0 && size < MAX_PATH) return std::wstring(value, size);
  }
  return L"C:\\Program Files";
}

int RunClient(const std::wstring& client, morvane::connect::LogonData& data) {
  std::string line = data.password + "\n";
  morvane::WipeText(data.password);
  const std::string utf8_client = Narrowed(client, CP_UTF8);
  const morvane::connect::LogonData shown{Narrowed(Widened(data.site, CP_ACP), CP_UTF8),
                                          Narrowed(Widened(data.user, CP_ACP), CP_UTF8), std::string()};
  const morvane::connect::ClientEnd end = morvane::connect::RunClientOnPipes(
      client, Narrowed(client, CP_ACP), Widened(morvane::connect::ClientCommandLine(utf8_client, shown), CP_UTF8),
      line, data.user);
  if (end.refused) {
    Say(end.message);
  } else if (end.code != 0) {
    // A crash's code is an NTSTATUS, which is read in hex.
    char hex[16];
    std::snprintf(hex, sizeof hex, " (0x%08lX)", static_cast<unsigned long>(end.code));
    Say("the VPN connection failed: openconnect ended with code " + std::to_string(end.code) +
        (end.code >= 0x10000 ? hex : "") + ".");
  }
  return static_cast<int>(end.code);
}

int Run() {
  SetConsoleCtrlHandler(KeepWaiting, TRUE);
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    if (argv != nullptr) LocalFree(argv);
    throw Refusal(kRefusedStatus, "it takes exactly one argument, the logon script's path (\"%~f0\" in the script).");
  }
  const std::wstring path = argv[1];
  LocalFree(argv);
  if (!IsLogonScriptName(path)) {
    throw Refusal(kRefusedStatus, "it reads and deletes only the launcher's logon script, " +
                                      std::string(morvane::kLogonScriptName) + ", not " + Narrowed(path, CP_ACP) + ".");
  }

  std::string script = TakeScript(path);
  morvane::connect::LogonData data;
  try {
    data = morvane::connect::ParseLogonData(script);
  } catch (...) {
    morvane::WipeText(script);
    throw;
  }
  morvane::WipeText(script);

  SetConsoleTitleW(Widened("Morvane: VPN to " + data.site + " as " + data.user, CP_ACP).c_str());
  if (data.password.empty()) {
    Say("no password is stored for the user '" + data.user + "' in Morvane's settings. Ask your administrator to " +
        "store yours (morvane-admin set-password).");
    return kRefusedStatus;
  }
  const std::wstring client = ProgramFilesFolder() + kClientInProgramFiles;
  if (GetFileAttributesW(client.c_str()) == INVALID_FILE_ATTRIBUTES) {
    morvane::WipeText(data.password);
    Say("the VPN client, " + Narrowed(client, CP_ACP) +
        ", is not installed on this computer. Ask your administrator to install openconnect for Windows.");
    return kNoClientStatus;
  }
  Say("connecting to " + data.site + " as " + data.user + " ...");
  return RunClient(client, data);
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const Refusal& refusal) {
    Say(refusal.what());
    return refusal.Status();
  }
}
