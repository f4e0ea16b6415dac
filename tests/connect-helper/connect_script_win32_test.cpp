// The Windows connect helper taking the logon script it is handed, as another
// program or account might arrange it: the built helper, real folders and
// files, another program holding the script open. Computers here have no
// VPN client, so a script the helper takes ends in its "not installed"
// message, after the script is gone.
//   morvane_connect_script_test.exe HELPER.exe [GoogleTest options]
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "connect-helper/exit_status.h"
#include "connect-helper/windows_script_taking.h"
#include "core/trusted/handle_win32.h"
#include "core/security_descriptor_win32.h"
#include "core/system_win32.h"
#include "tests/support/test_support.h"
#include "tests/support/wine_host.h"
#include "tests/support/windows_kit.h"

namespace morvane {
namespace {

using testing::ReadBytes;
using testing::UserName;
using testing::UserSidText;
using testing::WriteBytes;

using connect::kNoClientStatus;
using connect::kRefusedStatus;

std::wstring g_helper;

std::string Script() { return "@goto morvane\r\nvpn.example.com\r\nx\r\n" + UserName() + "|geheim\r\n:morvane\r\n"; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder with the descriptor `sddl`, "U" in it standing for the user.
void MakeFolder(const std::wstring& path, const std::wstring& sddl) {
  const std::wstring user = UserSidText();
  std::wstring filled = sddl;
  for (std::size_t at; (at = filled.find(L";U)")) != std::wstring::npos;) filled.replace(at + 1, 1, user);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(filled.c_str(), SDDL_REVISION_1,
                                                                   &attributes.lpSecurityDescriptor, nullptr));
  const BOOL made = CreateDirectoryW(path.c_str(), &attributes);
  LocalFree(attributes.lpSecurityDescriptor);
  ASSERT_TRUE(made) << Utf8(path) << ": " << GetLastError();
}

struct Outcome {
  DWORD status = 0;
  std::string said;  // standard output and error
  std::chrono::milliseconds took{0};
};

// Runs the helper as the logon script does, with `temp` as TEMP and a
// Program Files without the VPN client.
Outcome RunHelper(const std::wstring& temp, const std::wstring& program_files, const std::wstring& argument) {
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  SetEnvironmentVariableW(L"ProgramFiles", program_files.c_str());
  SetEnvironmentVariableW(L"ProgramW6432", program_files.c_str());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  Outcome outcome;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return outcome;
  Handle output(read_end);
  Handle input_of_child(write_end);
  SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = input_of_child.get();
  startup.hStdError = input_of_child.get();
  std::wstring command_line = L"\"" + g_helper + L"\" \"" + argument + L"\"";
  PROCESS_INFORMATION process{};
  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessW(g_helper.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "can't start the helper: " << GetLastError();
    return outcome;
  }
  Handle helper(process.hProcess);
  Handle thread(process.hThread);
  input_of_child.Reset();
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(output.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) outcome.said.append(buffer, got);
  WaitForSingleObject(helper.get(), 30000);
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  GetExitCodeProcess(helper.get(), &outcome.status);
  return outcome;
}

constexpr wchar_t kOwn[] = L"D:P(A;OICI;FA;;;U)(A;OICI;FA;;;SY)";

// A user's computer: the temp folder of their own, a folder elsewhere, and
// a Program Files without the client.
class Computer {
 public:
  Computer() : base_(dir_.path().wstring()) {
    CreateDirectoryW(program_files().c_str(), nullptr);
    CreateDirectoryW(elsewhere().c_str(), nullptr);
  }
  std::wstring own() const { return base_ + L"\\temp"; }
  std::wstring script() const { return own() + L"\\logon.cmd"; }
  std::wstring elsewhere() const { return base_ + L"\\elsewhere"; }
  std::wstring program_files() const { return base_ + L"\\Program Files"; }
  Outcome Run(const std::wstring& argument) const { return RunHelper(own(), program_files(), argument); }
  Outcome Run() const { return Run(script()); }

 private:
  testing::TempDir dir_;
  std::wstring base_;
};

// How the script in the user's own folder may arrive, and what the helper
// must do: take the launcher's own; leave anything else as it is, naming it
// and the fix.
TEST(ConnectScriptTest, TakesOnlyTheUsersOwnScriptAndLeavesAnythingElseAsItIs) {
  struct Row {
    const char* what;
    // Makes the files; the argument the helper gets, or "" to skip the row
    // where the system can't make it.
    std::function<std::wstring(Computer&)> arrange;
    DWORD status;
    const char* said;
  } rows[] = {
      {"the launcher's script",
       [](Computer& t) {
         MakeFolder(t.own(), kOwn);
         WriteBytes(t.script(), Script());
         return t.script();
       },
       kNoClientStatus, "is not installed on this computer"},
      {"a logon.cmd in another folder",
       [](Computer& t) {
         MakeFolder(t.own(), kOwn);
         WriteBytes(t.elsewhere() + L"\\logon.cmd", Script());
         return t.elsewhere() + L"\\logon.cmd";
       },
       kRefusedStatus, "elsewhere\\logon.cmd, which was left as it is"},
      {"a second name of a file elsewhere (hard link)",
       [](Computer& t) {
         MakeFolder(t.own(), kOwn);
         WriteBytes(t.elsewhere() + L"\\data", Script());
         CreateHardLinkW(t.script().c_str(), (t.elsewhere() + L"\\data").c_str(), nullptr);
         return t.script();
       },
       kRefusedStatus, "has 2 names (hard links)"},
      {"a link to a file elsewhere",
       [](Computer& t) {
         MakeFolder(t.own(), kOwn);
         WriteBytes(t.elsewhere() + L"\\data", Script());
         // Wine 8 says it made a Windows link and makes none.
         const bool linked =
             (CreateSymbolicLinkW(t.script().c_str(), (t.elsewhere() + L"\\data").c_str(), 0) && Exists(t.script())) ||
             testing::MakeWineHostLink(t.elsewhere() + L"\\data", t.script());
         return linked ? t.script() : std::wstring();
       },
       kRefusedStatus, "outside your logon-script folder"},
      {"a temp folder others may read",
       [](Computer& t) {
         MakeFolder(t.own(), L"D:P(A;OICI;FA;;;U)(A;OICI;0x1200a9;;;WD)");
         WriteBytes(t.script(), Script());
         return t.script();
       },
       kRefusedStatus, "you have no logon-script folder of your own: TEMP "},
      {"another account's script",
       [](Computer& t) {
         MakeFolder(t.own(), kOwn);
         WriteBytes(t.script(), Script());
         const bool given = testing::GiveToAnotherAccount(t.script(), [&] {
           ObjectSecurity security;
           const Handle file(CreateFileW(t.script().c_str(), READ_CONTROL, 7, nullptr, OPEN_EXISTING, 0, nullptr));
           const SidBytes user = ProcessUserSid();
           return security.Read(file.get()) && !EqualSid(security.owner(), const_cast<BYTE*>(user.data()));
         });
         return given ? t.script() : std::wstring();
       },
       kRefusedStatus, ", not to you, so the launcher did not write it for you"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Computer computer;
    const std::wstring argument = row.arrange(computer);
    if (argument.empty()) {
      std::printf("note: \"%s\" can't be made here (no Wine as root); not tried\n", row.what);
      continue;
    }
    // Every file's bytes before the run, to see that none changed.
    const std::wstring files[] = {computer.script(), computer.elsewhere() + L"\\logon.cmd",
                                  computer.elsewhere() + L"\\data"};
    std::string before[3];
    for (int i = 0; i < 3; ++i) before[i] = ReadBytes(files[i]);
    const Outcome outcome = computer.Run(argument);
    EXPECT_EQ(outcome.status, row.status) << outcome.said;
    EXPECT_NE(outcome.said.find(row.said), std::string::npos) << outcome.said;
    if (row.status == kNoClientStatus) {
      EXPECT_FALSE(Exists(computer.script())) << "the script is still there";
    } else {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadBytes(files[i]), before[i]) << Utf8(files[i]) << " changed";
      EXPECT_NE(outcome.said.find("left as it is"), std::string::npos) << outcome.said;
    }
  }
}

// A scanner or indexer holding the script open without sharing its
// deletion: waited for, then named plainly with its fix.
TEST(ConnectScriptTest, AScriptAnotherProgramHoldsIsWaitedForThenNamedWithItsFix) {
  const Computer computer;
  const std::wstring script = computer.script();
  MakeFolder(computer.own(), kOwn);
  for (const auto held_for : {std::chrono::milliseconds(1000), std::chrono::milliseconds(60000)}) {
    const bool lets_go = held_for.count() < connect::kScriptHolderPatience;
    SCOPED_TRACE(lets_go ? "lets go within the patience" : "holds on");
    WriteBytes(script, Script());
    Handle holder(CreateFileW(script.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr));
    ASSERT_TRUE(holder.valid());
    std::thread release([&] {
      if (lets_go) {
        std::this_thread::sleep_for(held_for);
        holder.Reset();
      }
    });
    const Outcome outcome = computer.Run();
    release.join();
    if (lets_go) {
      EXPECT_EQ(outcome.status, static_cast<DWORD>(kNoClientStatus)) << outcome.said;
      EXPECT_GE(outcome.took, held_for);
      EXPECT_FALSE(Exists(script));
    } else {
      EXPECT_EQ(outcome.status, static_cast<DWORD>(kRefusedStatus)) << outcome.said;
      EXPECT_GE(outcome.took.count(), connect::kScriptHolderPatience);
      const std::string path = AnsiFromWide(script);
      for (const std::string& words :
           {"the logon script " + path + ", which holds your password in clear, is still there",
            std::string("No connection was started."), "del \"" + path + "\""}) {
        EXPECT_NE(outcome.said.find(words), std::string::npos) << outcome.said;
      }
      EXPECT_EQ(ReadBytes(script), Script());
      holder.Reset();
      DeleteFileW(script.c_str());
    }
  }
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: morvane_connect_script_test.exe HELPER.exe [GoogleTest options]\n");
    return 2;
  }
  const int size = MultiByteToWideChar(CP_ACP, 0, argv[1], -1, nullptr, 0);
  morvane::g_helper.resize(static_cast<std::size_t>(size));
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, morvane::g_helper.data(), size);
  morvane::g_helper.resize(static_cast<std::size_t>(size - 1));
  return RUN_ALL_TESTS();
}
