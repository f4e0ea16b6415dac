// A stand-in for the VPN client, which can't be had in a test: it records
// what it was given, byte for byte, into the folder MORVANE_STANDIN_RECORD,
// and then ends as MORVANE_STANDIN_MODE says. Files it writes:
//   argv.txt          each argument as CommandLineToArgvW splits it (which is
//                     how the client reads its own), UTF-8, one a line
//   command_line.txt  its own command line, UTF-8
//   stdin.bin         the first line of standard input, its line end
//                     included (nothing when it is a console)
//   temp.txt          the temp folder when it started: NAME SIZE, one a line
//   processes.txt     every other process's command line it could read, UTF-8
//   started           last, when all of the above is written
// Modes: "exit N" (the default, 0), "crash" (an access violation), "wait"
// (until the file "release" appears in the record folder, or Ctrl+C, which
// it notes in ctrl-c with whether its parent still runs), "ask"
// (asks "Code: ", writes the line that comes to answer.bin, or "end of
// input", then waits), "refuse" (says what openconnect says when the server
// refuses the login and asks for the password again; writes what comes to
// asked-again.bin).
#include <windows.h>
// After windows.h, which they need.
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/windows/e2e/e2e_support.h"

using morvane::Utf8;

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD size = GetEnvironmentVariableW(name, value, 4096);
  return size > 0 && size < 4096 ? std::wstring(value, size) : std::wstring();
}

void Write(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// One line of standard input, its line end included, a byte at a time so
// that the next line stays for the next question; nothing when standard
// input is a console.
std::string StandardInputLine() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string bytes;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) == FILE_TYPE_CHAR) return bytes;
  char byte = 0;
  DWORD got = 0;
  while (ReadFile(input, &byte, 1, &got, nullptr) && got == 1) {
    bytes += byte;
    if (byte == '\n') break;
  }
  return bytes;
}

// A question as openconnect asks it: on standard error, then a line of
// standard input.
std::string Ask(const char* question) {
  std::fputs(question, stderr);
  std::fflush(stderr);
  const std::string answer = StandardInputLine();
  return answer.empty() ? "end of input" : answer;
}

std::wstring g_record;

// Whether the process that started this one still runs.
bool ParentRuns() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, parent);
  if (process == nullptr) return false;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}

// As openconnect logs off on Ctrl+C: a moment's work, then its last words.
// ctrl-c says whether the helper, which Ctrl+C reached too, is still there.
BOOL WINAPI LogOff(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  Sleep(300);
  Write(g_record + L"\\ctrl-c", ParentRuns() ? "the helper runs" : "the helper is gone");
  std::fputs("User cancelled; exiting.\n", stdout);
  std::fflush(stdout);
  ExitProcess(0);
}

// Until the file "release" appears in the record folder, or Ctrl+C.
int WaitForRelease(const std::wstring& record) {
  g_record = record;
  SetConsoleCtrlHandler(LogOff, TRUE);
  while (GetFileAttributesW((record + L"\\release").c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  return 0;
}

std::string TempListing() {
  std::string listing;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((Variable(L"TEMP") + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return listing;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    listing += Utf8(name) + " " + std::to_string(found.nFileSizeLow) + "\n";
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return listing;
}

// Another process's command line, read where the process keeps it (its
// process parameters), as any program of the same user may read it.
std::wstring CommandLineOf(DWORD pid) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return {};
  std::wstring line;
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (query != nullptr && query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) >= 0 &&
      ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
      ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) {
    line.resize(parameters.CommandLine.Length / sizeof(wchar_t));
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(), parameters.CommandLine.Length,
                           nullptr)) {
      line.clear();
    }
  }
  CloseHandle(process);
  return line;
}

std::string ProcessCommandLines() {
  std::string lines;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return lines;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    lines += Utf8(entry.szExeFile) + ": " + Utf8(CommandLineOf(entry.th32ProcessID)) + "\n";
  }
  CloseHandle(snapshot);
  return lines;
}

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

}  // namespace

int main() {
  const std::wstring record = Variable(L"MORVANE_STANDIN_RECORD");
  if (record.empty()) return 99;
  std::string temp = TempListing();
  std::string args;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 0; i < argc; ++i) args += Utf8(argv[i]) + "\n";
  LocalFree(argv);
  Write(record + L"\\temp.txt", temp);
  Write(record + L"\\argv.txt", args);
  Write(record + L"\\command_line.txt", Utf8(GetCommandLineW()));
  Write(record + L"\\stdin.bin", StandardInputLine());
  Write(record + L"\\processes.txt", ProcessCommandLines());
  Write(record + L"\\started", "");

  const std::wstring mode = Variable(L"MORVANE_STANDIN_MODE");
  if (mode == L"crash") {
    // No debugger and no error box: the crash ends the process at once,
    // with the exception's code as its exit code.
    SetUnhandledExceptionFilter(EndOnCrash);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (mode == L"wait") return WaitForRelease(record);
  if (mode == L"ask") {
    Write(record + L"\\answer.bin", Ask("Please enter your OTP password.\nCode: "));
    return WaitForRelease(record);
  }
  if (mode == L"refuse") {
    Write(record + L"\\asked-again.bin", Ask("Login failed.\nPlease enter your password.\nPassword:"));
    return 1;
  }
  return mode.rfind(L"exit ", 0) == 0 ? _wtoi(mode.c_str() + 5) : 0;
}
