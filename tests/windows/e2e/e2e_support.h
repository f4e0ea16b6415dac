#pragma once

// What the end-to-end suites under Wine share: files, the user, waiting.

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace morvane {

extern std::string g_program;  // the morvane.exe under test

inline constexpr DWORD kPatience = 20000;  // ms for anything the program should do

inline std::string UserName() {
  char name[512];
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? std::string(name) : std::string();
}

inline std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

inline std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<FILE, FileCloser>;

// The tests' file calls take wide paths, so a folder the ANSI code page
// can't name is no exception; the narrow forms take ANSI paths, as the
// programs under test do.
inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  CFile file(_wfopen(path.c_str(), L"wb"));
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  return std::fclose(file.release()) == 0 && ok;
}

inline std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  CFile file(_wfopen(path.c_str(), L"rb"));
  if (!file) return bytes;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  return bytes;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) { return WriteBytes(Wide(path), bytes); }

inline std::string ReadBytes(const std::string& path) { return ReadBytes(Wide(path)); }

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The long form lifts MAX_PATH from the test's own file calls; `path` must
// be a full path with backslashes.
inline std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

// Removes the folder at the full path `folder` with all it holds.
inline void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Long(folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(Long(path).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(Long(folder).c_str());
}

inline void RemoveTree(const std::string& folder) { RemoveTree(Wide(folder)); }

// Makes the folder at `path` as Windows makes each user's temp folder: the
// user's, SYSTEM's and nobody else's (the launcher writes nowhere else), or
// with `others` added, entries of SDDL for other accounts.
inline bool MakeOwnFolder(const std::wstring& path, const std::wstring& others = L"") {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  BYTE user[512];
  DWORD size = sizeof user;
  const bool known = GetTokenInformation(token, TokenUser, user, size, &size);
  CloseHandle(token);
  LPWSTR sid = nullptr;
  if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid)) return false;
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")(A;OICI;FA;;;SY)" + others;
  LocalFree(sid);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &attributes.lpSecurityDescriptor, nullptr)) {
    return false;
  }
  const bool made = CreateDirectoryW(path.c_str(), &attributes);
  LocalFree(attributes.lpSecurityDescriptor);
  return made;
}

inline bool MakeOwnFolder(const std::string& path) { return MakeOwnFolder(Wide(path)); }

// Polls `done` until it holds or the patience runs out.
inline bool WaitUntil(const std::function<bool()>& done, DWORD patience = kPatience) {
  const ULONGLONG end = GetTickCount64() + patience;
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(50);
  }
}

}  // namespace morvane
