// What Windows reads from a built program before any of its code runs: the
// application manifest (through an activation context, as the loader makes
// one) and the version information.
//   morvane_identity_test.exe VERSION COMPANY PROGRAM.exe... [GoogleTest options]
// Any PE file can be read this way, so the 64-bit test checks 32-bit
// programs too.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace morvane {
namespace {

std::wstring g_version;  // X.Y.Z
std::wstring g_company;
std::vector<std::wstring> g_programs;

std::wstring Wide(const char* text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  wide.resize(static_cast<std::size_t>(size > 0 ? size - 1 : 0));
  return wide;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// The activation context Windows makes from the program's manifest, id 1.
class ActivationContext {
 public:
  explicit ActivationContext(const std::wstring& program) {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    context_ = CreateActCtxW(&request);
    error_ = GetLastError();
  }
  ~ActivationContext() {
    if (valid()) ReleaseActCtx(context_);
  }
  ActivationContext(const ActivationContext&) = delete;
  ActivationContext& operator=(const ActivationContext&) = delete;

  bool valid() const { return context_ != INVALID_HANDLE_VALUE; }
  DWORD error() const { return error_; }

  // A windowsSettings value of the namespace `space`; empty when absent.
  std::wstring Setting(const wchar_t* space, const wchar_t* name) const {
    wchar_t value[64] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context_, space, name, value, 64, &written)) return L"";
    return value;
  }

  // The bytes of one QueryActCtxW answer.
  std::vector<BYTE> Query(ULONG info_class, void* subject = nullptr) const {
    SIZE_T size = 0;
    QueryActCtxW(0, context_, subject, info_class, nullptr, 0, &size);
    std::vector<BYTE> answer(size);
    if (size == 0 || !QueryActCtxW(0, context_, subject, info_class, answer.data(), size, &size)) answer.clear();
    return answer;
  }

 private:
  HANDLE context_;
  DWORD error_;
};

TEST(ProgramIdentity, ManifestAsWindowsReadsIt) {
  for (const std::wstring& program : g_programs) {
    SCOPED_TRACE(Narrow(program));
    ActivationContext context(program);
    ASSERT_TRUE(context.valid()) << "no manifest, or one Windows refuses (error " << context.error() << ")";

    // The program's own scaling runs, and its text stays sharp.
    EXPECT_EQ(context.Setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true");
    EXPECT_EQ(context.Setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"), L"system");

    // Runs with the caller's rights and out of file virtualization.
    std::vector<BYTE> level = context.Query(RunlevelInformationInActivationContext);
    ASSERT_GE(level.size(), sizeof(ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION));
    const auto* run_level = reinterpret_cast<const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION*>(level.data());
    EXPECT_EQ(run_level->RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_FALSE(run_level->UiAccess);

    // Every Windows from Vista to 11 is declared.
    // The answer's elements grew a field in later Windows versions (and
    // Wine), so each id is looked for as its bytes, followed by its type.
    const std::vector<BYTE> compatibility = context.Query(CompatibilityInformationInActivationContext);
    auto declared = [&compatibility](const GUID& guid) {
      const auto* bytes = reinterpret_cast<const BYTE*>(&guid);
      const DWORD type = ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS;
      for (std::size_t at = 0; at + sizeof guid + sizeof type <= compatibility.size(); ++at) {
        if (std::memcmp(compatibility.data() + at, bytes, sizeof guid) == 0 &&
            std::memcmp(compatibility.data() + at + sizeof guid, &type, sizeof type) == 0) {
          return true;
        }
      }
      return false;
    };
    // Vista, 7, 8, 8.1, 10 and 11 (one id for the last two).
    const wchar_t* wanted[] = {L"{e2011457-1546-43c5-a5fe-008deee3d3f0}", L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                               L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                               L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};
    for (const wchar_t* id : wanted) {
      GUID guid;
      ASSERT_EQ(CLSIDFromString(id, &guid), NOERROR);
      EXPECT_TRUE(declared(guid)) << "supportedOS " << Narrow(id);
    }

    // Common controls 6 among the assemblies the context binds.
    bool common_controls_6 = false;
    std::vector<BYTE> details = context.Query(ActivationContextDetailedInformation);
    ASSERT_GE(details.size(), sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION));
    const DWORD assemblies =
        reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(details.data())->ulAssemblyCount;
    for (DWORD index = 1; index <= assemblies; ++index) {
      std::vector<BYTE> info = context.Query(AssemblyDetailedInformationInActivationContext, &index);
      if (info.size() < sizeof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION)) continue;
      const auto* assembly = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(info.data());
      const std::wstring identity(assembly->lpAssemblyEncodedAssemblyIdentity,
                                  assembly->ulEncodedAssemblyIdentityLength / sizeof(wchar_t));
      if (identity.find(L"Microsoft.Windows.Common-Controls") != std::wstring::npos &&
          identity.find(L"version=\"6.") != std::wstring::npos) {
        common_controls_6 = true;
      }
    }
    EXPECT_TRUE(common_controls_6) << "no dependency on Microsoft.Windows.Common-Controls 6";
  }
}

// One value of the German, Windows-1252 string table.
std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040704E4\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &size) || size == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(ProgramIdentity, VersionInformationCarriesTheBuildsVersionAndCompany) {
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(swscanf(g_version.c_str(), L"%u.%u.%u", &major, &minor, &patch), 3);
  for (const std::wstring& program : g_programs) {
    SCOPED_TRACE(Narrow(program));
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    // What Windows Installer and Explorer compare: the fixed numbers.
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(VersionString(info, L"FileVersion"), g_version);
    EXPECT_EQ(VersionString(info, L"ProductVersion"), g_version);
    EXPECT_EQ(VersionString(info, L"CompanyName"), g_company);
    EXPECT_EQ(VersionString(info, L"LegalCopyright"), L"\u00a9 " + g_company);
    EXPECT_EQ(VersionString(info, L"ProductName"), L"Morvane");
    const std::wstring name = program.substr(program.find_last_of(L"\\/") + 1);
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), name);
  }
}

// The icon group MAINICON, where a program has one, as the shell picks its
// frames: the small sizes for lists and the title bar, 256 pixels (stored as
// 0) for Explorer's large views and high resolutions.
TEST(ProgramIdentity, IconHasTheFramesTheShellAsksFor) {
  for (const std::wstring& program : g_programs) {
    SCOPED_TRACE(Narrow(program));
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    HRSRC group = FindResourceW(module, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    if (group == nullptr) {
      FreeLibrary(module);
      continue;  // morvane-admin has no window and no icon
    }
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(data, nullptr);
    // GRPICONDIR: three WORDs, then 14-byte entries whose first byte is the width.
    WORD count = 0;
    std::memcpy(&count, data + 4, sizeof count);
    std::vector<int> widths;
    for (WORD i = 0; i < count; ++i) widths.push_back(data[6 + 14 * i] == 0 ? 256 : data[6 + 14 * i]);
    EXPECT_EQ(widths, (std::vector<int>{16, 32, 48, 256}));
    FreeLibrary(module);
  }
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: morvane_identity_test VERSION COMPANY PROGRAM.exe... [GoogleTest options]\n");
    return 2;
  }
  morvane::g_version = morvane::Wide(argv[1]);
  morvane::g_company = morvane::Wide(argv[2]);
  for (int i = 3; i < argc; ++i) {
    std::wstring path = morvane::Wide(argv[i]);
    // ctest names the build's files by their Linux paths; Wine's drive Z: is
    // the Linux root.
    if (!path.empty() && path[0] == L'/') {
      for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
      path = L"Z:" + path;
    }
    morvane::g_programs.push_back(path);
  }
  return RUN_ALL_TESTS();
}
