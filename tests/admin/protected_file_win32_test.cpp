// The protected settings file's descriptor on Windows: what protect gives
// it, and what check judges in it. Decisions on descriptors read from SDDL:
// Wine keeps neither a file's owner nor its entries (it shows the Linux
// owner and mode), so no such file can be made here.
#include "admin/protected_file_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/security_descriptor_win32.h"
#include "core/trusted/protected_mode.h"
#include "core/system_win32.h"
#include "tests/support/windows_kit.h"

namespace morvane::admin {
namespace {

using testing::UserSidText;

const Text kPath = "C:\\Program Files\\Morvane\\morvane.ini";

std::string Problems(const ObjectSecurity& security) {
  std::string all;
  for (const Text& problem : ProtectedFileProblems(security, kPath)) all += problem + "\n";
  return all;
}

// protect makes Administrators the owner with the DACL, in one descriptor,
// and check finds nothing in it.
TEST(ProtectedFileTest, ProtectGivesTheFileToAdministratorsWithTheProtectedDacl) {
  const ObjectSecurity security = ProtectedFileSecurity();
  EXPECT_TRUE(IsWellKnownSid(security.owner(), WinBuiltinAdministratorsSid)) << AccountName(security.owner());
  LPWSTR dacl = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(security.descriptor(), SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &dacl, nullptr));
  const ObjectSecurity expected = ObjectSecurity::FromSddl(kProtectedFileSddl);
  LPWSTR expected_dacl = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(expected.descriptor(), SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &expected_dacl, nullptr));
  EXPECT_EQ(std::wstring(dacl), std::wstring(expected_dacl));
  LocalFree(dacl);
  LocalFree(expected_dacl);
  EXPECT_EQ(Problems(security), "");
}

TEST(ProtectedFileTest, CheckReportsEveryOwnerAndGrantThatLetsOthersIn) {
  const std::wstring protected_dacl = L"D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;LS)";
  struct Row {
    std::wstring sddl;
    const char* problem;    // "" for none
    bool callback = false;  // the last entry made a conditional one
  } rows[] = {
      {L"O:SY" + protected_dacl, ""},
      {L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" + protected_dacl, ""},
      // A file moved in from a user's folder keeps its owner, who may let
      // anyone read it again.
      {L"O:" + UserSidText() + protected_dacl, "this file belongs to "},
      {L"O:BU" + protected_dacl, "this file belongs to BUILTIN\\Users, who may let anyone read it"},
      {L"O:BA" + protected_dacl + L"(A;;FR;;;BU)",
       "users can read this file, and with it every user's password, "
       "although the settings service morvane-settings answers them: "
       "BUILTIN\\Users may read it; run 'morvane-admin protect "},
      {L"O:BA" + protected_dacl + L"(A;;FR;;;BU)", "BUILTIN\\Users may read it (by a conditional entry)", true},
      {L"O:BA" + protected_dacl + L"(A;;WD;;;BU)", "BUILTIN\\Users may WRITE_DAC it, and so let themselves read"},
      {L"O:BA" + protected_dacl + L"(A;;WO;;;AU)", "Authenticated Users may WRITE_OWNER it"},
      {L"O:BA" + protected_dacl + L"(A;;FW;;;BU)", "BUILTIN\\Users may write it, and so"},
      {L"O:BA" + protected_dacl + L"(A;;GA;;;BU)", "may read, write, delete, WRITE_DAC, WRITE_OWNER, GENERIC_ALL it"},
      {L"O:BA" + protected_dacl + L"(A;;GX;;;BU)", "BUILTIN\\Users may GENERIC_EXECUTE it"},
      // The service reads the file, and may do nothing more.
      {L"O:BA" + protected_dacl + L"(A;;GR;;;LS)", ""},
      {L"O:BA" + protected_dacl + L"(A;;WD;;;LS)", "LOCAL SERVICE may WRITE_DAC it"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf8(row.sddl));
    ObjectSecurity security = ObjectSecurity::FromSddl(row.sddl.c_str());
    if (row.callback) {
      // A callback entry is a plain one with its condition after the SID:
      // with none, only the type tells them apart.
      void* entry = nullptr;
      ASSERT_TRUE(GetAce(security.dacl(), security.dacl()->AceCount - 1, &entry));
      static_cast<ACE_HEADER*>(entry)->AceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    }
    const std::string problems = Problems(security);
    if (*row.problem == '\0') {
      EXPECT_EQ(problems, "");
    } else {
      EXPECT_NE(problems.find(row.problem), std::string::npos) << problems;
      EXPECT_EQ(std::count(problems.begin(), problems.end(), '\n'), 1) << problems;
    }
  }
}

}  // namespace
}  // namespace morvane::admin
