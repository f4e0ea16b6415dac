#pragma once

// What the Windows tests of several folders need of the running account and
// its files: wide paths throughout, because some rows use folders (C:\Prüf)
// the ANSI calls can't name.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/security_descriptor_win32.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/wide_text_win32.h"

namespace morvane::testing {

// The running account's name as the launcher and the tools look it up.
inline std::string UserName() {
  char name[512];
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? std::string(name) : std::string();
}

// The running account's SID as SDDL writes it ("S-1-5-21-...").
inline std::wstring UserSidText() {
  SidBytes user = ProcessUserSid();
  return SidText(user.data());
}

// The file's bytes, "" when it can't be read; shares every access, so that a
// file another program holds open can still be looked at.
inline std::string ReadBytes(const std::wstring& path) {
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (file.valid() && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  return bytes;
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
  const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file.valid()) << Utf8(path);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

}  // namespace morvane::testing
