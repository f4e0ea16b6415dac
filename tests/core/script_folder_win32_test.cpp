// The logon-script folder on Windows: the user's own, as the launcher
// writes the script there. Real folders where the system can make them (Wine
// keeps a folder's owner and its mode, which it shows as entries for the
// user, SYSTEM and Everyone); the rule's decisions on descriptors read from
// SDDL where Wine can't make them (other owners' grants, WRITE_DAC, callback
// entries, links).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <string>

#include "core/exceptions.h"
#include "core/trusted/handle_win32.h"
#include "core/script_folder_win32.h"
#include "core/security_descriptor_win32.h"
#include "core/system_win32.h"
#include "tests/support/test_support.h"
#include "tests/support/wine_host.h"
#include "tests/support/windows_kit.h"

namespace morvane {
namespace {

using testing::TempDir;
using testing::UserSidText;

// SDDL with "U" standing for the user running the test.
std::wstring ForUser(std::wstring sddl) {
  const std::wstring user = UserSidText();
  for (std::size_t at = 0; (at = sddl.find(L";U)", at)) != std::wstring::npos; at += user.size()) {
    sddl.replace(at + 1, 1, user);
  }
  if (sddl.rfind(L"O:U", 0) == 0) sddl.replace(2, 1, user);
  return sddl;
}

// A folder made with the descriptor `sddl`, as an administrator or a
// policy would make a shared temp folder.
bool MakeFolder(const std::wstring& path, const std::wstring& sddl) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(ForUser(sddl).c_str(), SDDL_REVISION_1,
                                                            &attributes.lpSecurityDescriptor, nullptr)) {
    return false;
  }
  const bool made = CreateDirectoryW(path.c_str(), &attributes);
  LocalFree(attributes.lpSecurityDescriptor);
  return made;
}

class ScopedTemp {
 public:
  explicit ScopedTemp(const std::wstring& value) { SetEnvironmentVariableW(L"temp", value.c_str()); }
  ~ScopedTemp() { SetEnvironmentVariableW(L"temp", old_.empty() ? nullptr : old_.c_str()); }

 private:
  std::wstring old_ = [] {
    wchar_t buffer[MAX_PATH];
    const DWORD size = GetEnvironmentVariableW(L"temp", buffer, MAX_PATH);
    return size > 0 && size < MAX_PATH ? std::wstring(buffer, size) : std::wstring();
  }();
};

// What the launcher's TempFolder() makes of `temp`: "" when it takes the
// folder, else "CODE MESSAGE: DETAIL", the detail as the rule gives the
// connect helper.
std::string Verdict(const std::wstring& temp) {
  ScopedTemp scoped(temp);
  Win32System system;
  try {
    system.TempFolder();
    return "";
  } catch (const EInOutError& error) {
    try {
      LogonScriptFolder();
      return std::to_string(error.Code()) + " " + error.Message() + ": (the rule itself took it)";
    } catch (const ScriptFolderRefused& refused) {
      return std::to_string(error.Code()) + " " + error.Message() + ": " + refused.Message();
    }
  }
}

constexpr wchar_t kOwn[] = L"D:P(A;OICI;FA;;;U)(A;OICI;FA;;;SY)";

// Real folders: the launcher writes only where the user, SYSTEM and
// Administrators alone may look.
TEST(ScriptFolderWin32Test, TheUsersOwnFolderIsTakenAndOneOpenToOthersRefused) {
  TempDir dir;
  const std::wstring base = dir.path().wstring();
  struct Row {
    const wchar_t* what;
    const wchar_t* sddl;  // null: not made
    const char* refusal;  // "" when taken
  } rows[] = {
      {L"own", kOwn, ""},
      {L"everyone reads", L"D:P(A;OICI;FA;;;U)(A;OICI;0x1200a9;;;WD)", "is open to others: Everyone may read there"},
      // Wine shows what it keeps of this grant as read; Windows all of it.
      {L"everyone writes", L"D:P(A;OICI;FA;;;U)(A;OICI;FA;;;WD)", "is open to others: Everyone may read"},
      {L"missing", nullptr, ""},  // left to fail where the script is written
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.what));
    const std::wstring folder = base + L"\\" + row.what;
    if (row.sddl != nullptr) {
      ASSERT_TRUE(MakeFolder(folder, row.sddl)) << GetLastError();
    }
    const std::string verdict = Verdict(folder);
    if (*row.refusal == '\0') {
      EXPECT_EQ(verdict, "");
    } else {
      EXPECT_EQ(verdict.rfind("5 Dateizugriff verweigert: TEMP " + AnsiFromWide(folder) + " ", 0), 0u) << verdict;
      EXPECT_NE(verdict.find(row.refusal), std::string::npos) << verdict;
      EXPECT_NE(verdict.find("set TEMP to a folder of your own"), std::string::npos) << verdict;
    }
  }
}

// Wine takes a folder's owner from its Linux owner, so root can give one
// away; elsewhere the decision table below covers it.
TEST(ScriptFolderWin32Test, AFolderOfAnotherAccountIsRefused) {
  TempDir dir;
  const std::wstring folder = dir.path().wstring() + L"\\theirs";
  ASSERT_TRUE(MakeFolder(folder, kOwn));
  const auto owned_by_another = [&] {
    const Handle opened(CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ObjectSecurity security;
    const SidBytes user = ProcessUserSid();
    return security.Read(opened.get()) && !EqualSid(security.owner(), const_cast<BYTE*>(user.data()));
  };
  if (!testing::GiveToAnotherAccount(folder, owned_by_another)) {
    GTEST_SKIP() << "no other owner can be given here (Wine as root only)";
  }
  const std::string verdict = Verdict(folder);
  EXPECT_NE(verdict.find(" belongs to "), std::string::npos) << verdict;
  EXPECT_NE(verdict.find(", not to you, so nothing in it is yours"), std::string::npos) << verdict;
}

// Unset, the script would go to the current drive's root, which every
// user may write (on Windows as under Wine).
TEST(ScriptFolderWin32Test, NoTempVariableIsTheDrivesRootAndRefused) {
  const std::string verdict = Verdict(L"");
  EXPECT_NE(verdict.find("5 Dateizugriff verweigert: TEMP (unset, so the current drive's root)"), std::string::npos)
      << verdict;
}

// The script the launcher writes is the user's alone from its first byte,
// whatever the folder would give a new file.
TEST(ScriptFolderWin32Test, TheScriptIsTheUsersAlone) {
  TempDir dir;
  const std::wstring folder = dir.path().wstring() + L"\\own";
  // Files made in it inherit a grant to Everyone.
  ASSERT_TRUE(MakeFolder(folder, L"D:P(A;OICI;FA;;;U)(A;OICIIO;FR;;;WD)"));
  ScopedTemp temp(folder);
  Win32System system;
  const Text script = system.TempFolder() + "\\logon.cmd";
  auto out = system.CreateReplacement(script);
  out->Write("@goto morvane\r\n", 15);
  out->Commit();
  const Handle file(
      CreateFileW(WidePath(script).c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file.valid());
  ObjectSecurity security;
  ASSERT_TRUE(security.Read(file.get()));
  const SidBytes user = ProcessUserSid();
  EXPECT_TRUE(EqualSid(security.owner(), const_cast<BYTE*>(user.data()))) << AccountName(security.owner());
  // Wine shows SYSTEM on every file; Windows keeps the one entry made.
  const auto users = [&](PSID sid) -> ACCESS_MASK {
    return EqualSid(sid, const_cast<BYTE*>(user.data())) || IsWellKnownSid(sid, WinLocalSystemSid) ? ~ACCESS_MASK{0}
                                                                                                   : 0;
  };
  for (const ForbiddenGrant& grant : ForbiddenGrants(security.dacl(), users, ~ACCESS_MASK{0})) {
    ADD_FAILURE() << AccountName(const_cast<BYTE*>(grant.account.data())) << " may " << RightsShown(grant.rights);
  }
}

// The decisions on descriptors Wine can't make, as the rule reads them.
TEST(ScriptFolderProblemTest, JudgesTheOwnerAndEveryKindOfEntry) {
  const SidBytes user = ProcessUserSid();
  struct Row {
    const wchar_t* sddl;
    DWORD attributes;
    const char* problem;    // "" for none
    bool callback = false;  // the second entry made a conditional one
  } rows[] = {
      {L"O:UD:P(A;OICI;FA;;;U)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", FILE_ATTRIBUTE_DIRECTORY, ""},
      {L"O:BAD:P(A;OICI;FA;;;U)", FILE_ATTRIBUTE_DIRECTORY, ""},
      {L"O:SYD:P(A;OICI;FA;;;U)", FILE_ATTRIBUTE_DIRECTORY, ""},
      // The owner may give anyone anything at any time.
      {L"O:BUD:P(A;OICI;FA;;;U)", FILE_ATTRIBUTE_DIRECTORY, "belongs to BUILTIN\\Users, not to you"},
      // A link leads where its owner chooses.
      {L"O:UD:P(A;OICI;FA;;;U)", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, "is a link"},
      {L"O:UD:P(A;;FA;;;U)(A;;0x1;;;BU)", FILE_ATTRIBUTE_DIRECTORY, "BUILTIN\\Users may read there"},
      {L"O:UD:P(A;;FA;;;U)(A;;0x2;;;AU)", FILE_ATTRIBUTE_DIRECTORY, "Authenticated Users may write there"},
      {L"O:UD:P(A;;FA;;;U)(A;;0x40;;;BU)", FILE_ATTRIBUTE_DIRECTORY, "may delete there"},
      {L"O:UD:P(A;;FA;;;U)(A;;WD;;;BU)", FILE_ATTRIBUTE_DIRECTORY, "may WRITE_DAC there"},
      {L"O:UD:P(A;;FA;;;U)(A;;WO;;;BU)", FILE_ATTRIBUTE_DIRECTORY, "may WRITE_OWNER there"},
      {L"O:UD:P(A;;FA;;;U)(A;;GA;;;BU)", FILE_ATTRIBUTE_DIRECTORY, "may read, write, delete, WRITE_DAC"},
      {L"O:UD:P(A;;FA;;;U)(A;;GR;;;BU)", FILE_ATTRIBUTE_DIRECTORY, "may read there"},
      // A condition may hold for anyone.
      {L"O:UD:P(A;;FA;;;U)(A;;FR;;;BU)", FILE_ATTRIBUTE_DIRECTORY, "may read there (by a conditional entry)", true},
      // Only what applies to the folder itself counts; a deny entry takes
      // nothing back from a grant.
      {L"O:UD:P(A;OICI;FA;;;U)(A;OICIIO;FA;;;BU)", FILE_ATTRIBUTE_DIRECTORY, ""},
      {L"O:UD:P(D;;FA;;;BU)(A;;FA;;;U)(A;;FR;;;BU)", FILE_ATTRIBUTE_DIRECTORY, "BUILTIN\\Users may read there"},
      // Going through it, and reading its attributes, are no use of it.
      {L"O:UD:P(A;;FA;;;U)(A;;0x1000a0;;;WD)", FILE_ATTRIBUTE_DIRECTORY, ""},
      // CREATOR OWNER and OWNER RIGHTS stand for the owner.
      {L"O:UD:P(A;;FA;;;U)(A;;FA;;;CO)(A;;FA;;;OW)", FILE_ATTRIBUTE_DIRECTORY, ""},
  };
  for (const Row& row : rows) {
    const std::wstring sddl = ForUser(row.sddl);
    SCOPED_TRACE(Utf8(row.sddl));
    ObjectSecurity security = ObjectSecurity::FromSddl(sddl.c_str());
    if (row.callback) {
      // A callback entry is a plain one with its condition after the SID:
      // with none, only the type tells them apart.
      void* entry = nullptr;
      ASSERT_TRUE(GetAce(security.dacl(), 1, &entry));
      static_cast<ACE_HEADER*>(entry)->AceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    }
    const std::optional<Text> problem =
        ScriptFolderProblem("C:\\Temp", row.attributes, security, const_cast<BYTE*>(user.data()));
    if (*row.problem == '\0') {
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      ASSERT_TRUE(problem.has_value());
      EXPECT_EQ(problem->rfind("TEMP C:\\Temp ", 0), 0u) << *problem;
      EXPECT_NE(problem->find(row.problem), std::string::npos) << *problem;
    }
  }
  // No DACL at all lets everyone do anything (SDDL can't say so under Wine).
  const std::vector<ForbiddenGrant> none = ForbiddenGrants(
      nullptr, [](PSID) { return ACCESS_MASK{0}; }, WRITE_DAC);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(IsWellKnownSid(const_cast<BYTE*>(none[0].account.data()), WinWorldSid));
  EXPECT_EQ(RightsShown(none[0].rights), "WRITE_DAC");
}

}  // namespace
}  // namespace morvane
