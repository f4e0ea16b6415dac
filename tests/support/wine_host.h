#pragma once

// What a Windows test under Wine can make on the Linux side, where Windows'
// own calls can't: a symbolic link (Wine 8 follows Linux links as if they
// were plain files or folders, and makes none of its own) and a file of
// another owner (Wine takes a file's owner from its Linux owner, and keeps
// no other). Each returns false where it can't be done: on Windows, or
// without root for another owner; the caller then skips.

#include <windows.h>

#include <string>

namespace morvane::testing {

// The Linux path of the Windows path `path`; empty on Windows.
inline std::string WineHostPath(const std::wstring& path) {
  using Convert = char*(CDECL*)(const wchar_t*);
  const auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return std::string();
  char* unix_path = convert(path.c_str());
  if (unix_path == nullptr) return std::string();
  std::string result = unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

// Runs the Linux program `program` (a Windows path such as Z:\bin\ln) with
// `command_line` (its argv[0] first); true when it ran and `done` holds
// within 10 s (Wine's handle of a Linux process may be signalled before the
// program has ended).
template <typename Done>
bool RunOnWineHost(const wchar_t* program, std::wstring command_line, Done done) {
  if (WineHostPath(L"C:\\").empty()) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int tries = 0; tries < 100; ++tries) {
    if (done()) return true;
    Sleep(100);
  }
  return false;
}

inline std::wstring HostWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A Linux symbolic link at `link` to `target` (both Windows paths).
inline bool MakeWineHostLink(const std::wstring& target, const std::wstring& link) {
  const std::string from = WineHostPath(target);
  const std::string at = WineHostPath(link);
  if (from.empty() || at.empty()) return false;
  return RunOnWineHost(L"Z:\\bin\\ln", L"ln -s \"" + HostWide(from) + L"\" \"" + HostWide(at) + L"\"",
                       [&] { return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Gives the file or folder at `path` to the Linux account nobody, which
// Wine shows as an owner other than the user; `owned` tells whether it
// took (only root may give files away).
template <typename Owned>
bool GiveToAnotherAccount(const std::wstring& path, Owned owned) {
  const std::string at = WineHostPath(path);
  if (at.empty()) return false;
  return RunOnWineHost(L"Z:\\bin\\chown", L"chown nobody \"" + HostWide(at) + L"\"", owned);
}

}  // namespace morvane::testing
