// morvane-admin.exe as an administrator runs it on Windows: the built tool
// under Wine, on a deployment in a folder whose name the ANSI calls can't
// take through UTF-8 (C:\Prüf), and with user names no launcher looks up.
//   morvane_admin_tool_test.exe ADMIN.exe TEMPLATE [GoogleTest options]
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/trusted/handle_win32.h"
#include "core/system_win32.h"
#include "tests/support/windows_kit.h"

namespace morvane {
namespace {

using testing::ReadBytes;
using testing::UserName;
using testing::WriteBytes;

// Both are set in main before the tests run; Admin starts the one, SetUp copies the other into the
// folder.
std::wstring g_admin;
std::wstring g_template;

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name) : std::string();
}

// 99 stays when the tool could not be started, which fails the tests' checks for 0, 1 or 2.
struct Outcome {
  DWORD status = 99;
  std::string said;  // standard output and error
};

// Runs the tool with `arguments` (a command line's rest), `input` on its
// standard input.
Outcome Admin(const std::wstring& arguments, const std::string& input = "") {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE in_read = nullptr;
  HANDLE in_write = nullptr;
  Outcome outcome;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&in_read, &in_write, &inherit, 0)) return outcome;
  Handle output(out_read), child_output(out_write), child_input(in_read), feed(in_write);
  // The test's own ends must not reach the tool: holding the write end of its own input, it would
  // never see that input end.
  SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(feed.get(), HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;
  // Written before the tool exists, so the input has to fit into the pipe's buffer: a longer one
  // would block here, with nobody reading.
  WriteFile(feed.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  feed.Reset();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input.get();
  startup.hStdOutput = child_output.get();
  startup.hStdError = child_output.get();
  // CreateProcessW may write into the command line, hence a string of its own. The program's path
  // is repeated in quotes as the first argument the tool sees.
  std::wstring command_line = L"\"" + g_admin + L"\" " + arguments;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(g_admin.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "can't start the tool: " << GetLastError();
    return outcome;
  }
  const Handle tool(process.hProcess);
  const Handle thread(process.hThread);
  // As long as the test holds a copy of the write end, the read loop below would never come to an
  // end after the tool exits.
  child_output.Reset();
  child_input.Reset();
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(output.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) outcome.said.append(buffer, got);
  // Output is read to its end before the wait; waiting first could leave the tool stuck on a full
  // pipe and the test with it.
  WaitForSingleObject(tool.get(), 30000);
  GetExitCodeProcess(tool.get(), &outcome.status);
  return outcome;
}

// A deployment in C:\Prüf: the settings file, the sample template.
class PruefFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is ignored, since the folder may be left from an earlier run; a real failure
    // shows in the copy that follows.
    CreateDirectoryW(kFolder, nullptr);
    ASSERT_TRUE(CopyFileW(g_template.c_str(), (std::wstring(kFolder) + L"\\logon.tpl").c_str(), FALSE));
    WriteBytes(settings_, "[Options]\r\nFWsite=vpn.example.com\r\nskript=logon.tpl\r\n\r\n[user]\r\n");
  }
  void TearDown() override {
    for (const wchar_t* name : {L"\\logon.tpl", L"\\morvane.ini"}) DeleteFileW((std::wstring(kFolder) + name).c_str());
    RemoveDirectoryW(kFolder);
  }

  static constexpr wchar_t kFolder[] = L"C:\\Pr\u00fcf";
  const std::wstring settings_ = std::wstring(kFolder) + L"\\morvane.ini";
  // Members are initialized in the order they are declared, so this must stay below settings_.
  const std::wstring quoted_ = L"\"" + settings_ + L"\"";
};

TEST_F(PruefFolder, EveryCommandWorksInAFolderWithAnUmlaut) {
  const std::wstring user = WideFromAnsi(UserName());
  Outcome outcome = Admin(L"set-password " + quoted_ + L" " + user, "geheim\n");
  EXPECT_EQ(outcome.status, 0u) << outcome.said;
  EXPECT_NE(ReadBytes(settings_).find("\r\n" + UserName() + "="), std::string::npos) << ReadBytes(settings_);
  outcome = Admin(L"check " + quoted_);
  EXPECT_EQ(outcome.status, 0u) << outcome.said;
  EXPECT_NE(outcome.said.find(": no findings"), std::string::npos) << outcome.said;
  // With no user named, render takes the account the test runs under, as the check for UserName()
  // below expects. The sample template joins name and password with a '|'.
  outcome = Admin(L"render " + quoted_);
  EXPECT_EQ(outcome.status, 0u) << outcome.said;
  EXPECT_NE(outcome.said.find("vpn.example.com\r\n"), std::string::npos) << outcome.said;
  EXPECT_NE(outcome.said.find(UserName() + "|******\r\n"), std::string::npos) << outcome.said;
}

// Windows gives the launcher and the settings service the bare logon name:
// an entry with a domain is never looked up.
TEST_F(PruefFolder, NamesWithADomainAreRefusedNamingTheBareOne) {
  const std::string before = ReadBytes(settings_);
  struct Row {
    std::string user;
    std::string bare;  // the name the refusal offers
  } rows[] = {
      {"CORP\\jdoe", "jdoe"},
      {"jdoe@corp.example.com", "jdoe"},
      // The computer's own account, which resolves: named as the system has it.
      {ComputerName() + "\\" + UserName(), UserName()},
  };
  // The user name is refused as a bad argument, status 2, and the file stays as it was; the domain
  // may stand before a backslash or after an '@'.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.user);
    const Outcome outcome = Admin(L"set-password " + quoted_ + L" \"" + WideFromAnsi(row.user) + L"\"", "geheim\n");
    EXPECT_EQ(outcome.status, 2u) << outcome.said;
    EXPECT_NE(outcome.said.find("names the account with its domain"), std::string::npos) << outcome.said;
    EXPECT_NE(outcome.said.find("store the password as '" + row.bare + "' instead"), std::string::npos) << outcome.said;
    EXPECT_EQ(ReadBytes(settings_), before);
  }
}

TEST_F(PruefFolder, NamesNoAccountHasAreStoredWithAWarning) {
  const Outcome outcome = Admin(L"set-password " + quoted_ + L" nosuchuser4711", "geheim\n");
  EXPECT_EQ(outcome.status, 0u) << outcome.said;
  EXPECT_NE(outcome.said.find("warning: neither this computer nor its domain knows an account 'nosuchuser4711'"),
            std::string::npos)
      << outcome.said;
  EXPECT_NE(ReadBytes(settings_).find("nosuchuser4711="), std::string::npos);
  // The user's own name, which resolves, is stored without a word.
  const Outcome own = Admin(L"set-password " + quoted_ + L" " + WideFromAnsi(UserName()), "geheim\n");
  EXPECT_EQ(own.status, 0u) << own.said;
  EXPECT_EQ(own.said, "");
}

TEST_F(PruefFolder, CheckReportsEntriesNoLauncherLooksUp) {
  WriteBytes(settings_,
             "[Options]\r\nFWsite=vpn.example.com\r\nskript=logon.tpl\r\n\r\n[user]\r\nCORP\\jdoe=\xc1\r\n"
             "anna@corp.example.com=\xc1\r\n" +
                 UserName() + "=\xc1\r\n");
  const Outcome outcome = Admin(L"check " + quoted_);
  EXPECT_EQ(outcome.status, 1u) << outcome.said;
  for (const char* expected :
       {"morvane.ini:6: this entry is never used: 'CORP\\jdoe' names the account with its domain",
        "; store it as 'jdoe' (morvane-admin set-password ",
        "morvane.ini:7: this entry is never used: 'anna@corp.example.com'", "; store it as 'anna' ("}) {
    EXPECT_NE(outcome.said.find(expected), std::string::npos) << outcome.said;
  }
  EXPECT_EQ(outcome.said.find("morvane.ini:8:"), std::string::npos) << outcome.said;
}

}  // namespace
}  // namespace morvane

namespace {
std::wstring Widened(const char* text) {
  // The length -1 makes the call count the terminator too: 'ab' gives 3, and the resize below cuts
  // the string back to 2.
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  wide.resize(static_cast<std::size_t>(size - 1));
  return wide;
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has taken its own options out of argv by now, so the two paths stand at 1 and 2
  // wherever those options were.
  if (argc < 3) {
    std::fprintf(stderr, "usage: morvane_admin_tool_test.exe ADMIN.exe TEMPLATE [GoogleTest options]\n");
    return 2;
  }
  morvane::g_admin = Widened(argv[1]);
  morvane::g_template = Widened(argv[2]);
  return RUN_ALL_TESTS();
}
