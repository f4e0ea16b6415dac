// Runs the shared table of settings files through the system's own
// GetPrivateProfileStringA and compares every answer byte for byte with the
// table, which our reader is tested against on every platform.
//
// Under Wine a row's `wine_expected` answer counts, where Wine is known to
// differ from Windows; on Windows itself every row's `expected` counts, so
// the same program checks the table against the real thing.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/core/profile_cases.h"
#include "tests/support/test_support.h"

namespace {

bool RunningOnWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The bytes as a C string literal, with long runs shortened.
std::string Show(const std::string& bytes) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    char one[8];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      one[0] = static_cast<char>(c);
      one[1] = '\0';
    } else {
      std::snprintf(one, sizeof one, "\\x%02X", c);
    }
    if (run > 8) {
      shown += one + std::string("{x") + std::to_string(run) + "}";
      i += run;
    } else {
      shown += one;
      ++i;
    }
  }
  return shown + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const bool as_windows = argc > 1 && std::string(argv[1]) == "--windows";
  const bool wine = RunningOnWine() && !as_windows;
  morvane::testing::TempDir dir;
  const std::string path = dir / "morvane.ini";
  int failures = 0;
  int wine_rows = 0;
  for (const morvane::testing::ProfileCase& row : morvane::testing::ProfileCases()) {
    morvane::testing::WriteFileBytes(path, row.file);
    char buffer[2048];
    DWORD size =
        GetPrivateProfileStringA(row.section.c_str(), row.key.c_str(), "", buffer, sizeof buffer, path.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
    const std::string got(buffer, size);
    const bool wine_row = wine && row.wine_expected != nullptr;
    wine_rows += wine_row;
    const std::string expected = wine_row ? std::string(row.wine_expected) : row.expected;
    if (got != expected) {
      ++failures;
      std::printf("DIFFERS  %s\n  file     %s\n  [%s] %s\n  expected %s%s\n  got      %s\n", row.comment,
                  Show(row.file).c_str(), Show(row.section).c_str(), Show(row.key).c_str(), Show(expected).c_str(),
                  wine_row ? " (Wine's answer)" : "", Show(got).c_str());
    } else if (wine_row) {
      std::printf("wine     %s: %s\n", row.comment, row.wine_note);
    }
  }
  std::printf("%zu rows, %d differ%s\n", morvane::testing::ProfileCases().size(), failures,
              wine ? (", " + std::to_string(wine_rows) + " answered as Wine does").c_str() : "");
  return failures == 0 ? 0 : 1;
}
