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
#include "connect-helper/script_taking_win32.h"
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

// Ctrl+C and Ctrl+Break reach every program of the console: the client ends
// its session on them, and this helper stays to relay its last words and pass
// on how it ended. A handler, unlike ignoring the signals, is not inherited
// by the client.
BOOL WINAPI KeepWaiting(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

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

  std::string script = morvane::connect::TakeLogonScript(path, Say);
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
