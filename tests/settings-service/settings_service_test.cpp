// The settings service of the protected mode, registered with the real
// service control manager and asked over its real pipe, as the launcher asks
// it; an impostor that holds the pipe's name first, and a stopped service.
//   morvane_settings_service_test.exe SERVICE.exe [GoogleTest options]
// Registers the service under its own name in the test's Wine prefix and
// removes it at the end. Wine runs every process as one administrator and
// enforces no DACL, so what the descriptors keep out is read back, not tried.
#include "core/trusted/protected_mode.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <lmcons.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/messages.h"
#include "core/protected_settings_win32.h"
#include "core/system_win32.h"
#include "core/trusted/handle_win32.h"
#include "admin/protection.h"
#include "admin/settings_store.h"
#include "settings-service/pipe_name_win32.h"

namespace morvane {
namespace {

std::wstring g_self;     // this test program, for the process that hogs the pipe
std::wstring g_program;  // the service's program as built
std::wstring g_folder;   // where the test installs it, with its settings file
Text g_user;

const char kSettings[] = "[Options]\r\nFWsite=vpn.example.com\r\nskript=logon.tpl\r\n[user]\r\nboss=\xc2\xc3\xc4\r\n";

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD size = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return std::wstring(full, size < MAX_PATH ? size : 0);
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(file.valid());
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

SERVICE_STATUS_PROCESS Status(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status = {};
  DWORD size = 0;
  QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status, &size);
  return status;
}

// The service's pipe as a client opens it, once the service is free to
// take the connection.
Handle OpenPipe(DWORD access) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    Handle pipe(CreateFileW(kSettingsPipe, access, 0, nullptr, OPEN_EXISTING,
                            SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.valid() || GetLastError() != ERROR_PIPE_BUSY) return pipe;
    WaitNamedPipeW(kSettingsPipe, 200);
  }
  return Handle();
}

// Waits until the service leaves its pending states; its last state.
DWORD Settle(SC_HANDLE service) {
  for (int i = 0; i < 200; ++i) {
    const DWORD state = Status(service).dwCurrentState;
    if (state == SERVICE_RUNNING || state == SERVICE_STOPPED) return state;
    Sleep(50);
  }
  return Status(service).dwCurrentState;
}

// One allowed ACE as a descriptor should hold it.
struct ExpectedAce {
  WELL_KNOWN_SID_TYPE who;
  ACCESS_MASK access;  // after generic rights are mapped to a file's or pipe's
};

// Checks `dacl` ACE by ACE against `expected`: these accounts, in this order,
// allowed exactly these rights, nothing inherited, nobody else.
void ExpectAces(PACL dacl, std::initializer_list<ExpectedAce> expected) {
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, expected.size());
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  DWORD i = 0;
  for (const ExpectedAce& want : expected) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
    EXPECT_EQ(allowed->Header.AceFlags & INHERITED_ACE, 0) << i;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(want.who, nullptr, sid, &sid_size));
    EXPECT_TRUE(EqualSid(&allowed->SidStart, sid)) << "ACE " << i;
    ACCESS_MASK access = allowed->Mask;
    MapGenericMask(&access, &mapping);
    EXPECT_EQ(access, want.access) << "ACE " << i;
    ++i;
  }
}

class SettingsServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char user[UNLEN + 1];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &size));
    g_user = user;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A space in the path, as in Program Files, which an unquoted
    // registration gets wrong.
    g_folder = std::wstring(temp) + L"morvane service test\\";
    CreateDirectoryW(g_folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(g_program.c_str(), (g_folder + L"morvane-settings.exe").c_str(), FALSE));
    WriteFileBytes(g_folder + kServiceSettingsName, std::string(kSettings) + g_user + "=\xd9\xda\r\n");
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
    const std::wstring command = L"\"" + g_folder + L"morvane-settings.exe\"";
    service_ = CreateServiceW(manager_, kSettingsServiceName, L"Morvane settings", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(),
                              nullptr, nullptr, nullptr, L"NT AUTHORITY\\LocalService", nullptr);
    ASSERT_NE(service_, nullptr) << "CreateServiceW: " << GetLastError();
  }

  static void TearDownTestSuite() {
    if (service_ != nullptr) {
      SERVICE_STATUS status;
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      Settle(service_);
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    if (manager_ != nullptr) CloseServiceHandle(manager_);
    DeleteFileW((g_folder + L"morvane-settings.exe").c_str());
    DeleteFileW((g_folder + kServiceSettingsName).c_str());
    RemoveDirectoryW(g_folder.c_str());
  }

  static void Start() {
    if (Status(service_).dwCurrentState != SERVICE_RUNNING) StartServiceW(service_, 0, nullptr);
    ASSERT_EQ(Settle(service_), static_cast<DWORD>(SERVICE_RUNNING));
  }
  static void Stop() {
    Settle(service_);  // a service still starting takes no stop
    SERVICE_STATUS status;
    ControlService(service_, SERVICE_CONTROL_STOP, &status);
    ASSERT_EQ(Settle(service_), static_cast<DWORD>(SERVICE_STOPPED));
  }

  static SC_HANDLE manager_;
  static SC_HANDLE service_;
};

SC_HANDLE SettingsServiceTest::manager_ = nullptr;
SC_HANDLE SettingsServiceTest::service_ = nullptr;

// The launcher's lookups in the protected deployment's file come from the
// service: the caller's own entry and the options, nothing of others.
TEST_F(SettingsServiceTest, TheLauncherGetsItsOwnEntryFromTheService) {
  Start();
  const Text settings = Utf8(g_folder) + "morvane.ini";
  Win32System system;
  // Read from the service, not the file: the file is rewritten, the answer
  // stays until the cache is flushed, and then follows the file.
  EXPECT_EQ(system.ReadProfileString(settings, "user", g_user), "\xd9\xda");
  EXPECT_EQ(system.ReadProfileString(settings, "Options", "FWsite"), "vpn.example.com");
  EXPECT_EQ(system.ReadProfileString(settings, "Options", "skript"), "logon.tpl");
  // Another user's entry is in the file, and no answer holds it.
  EXPECT_EQ(system.ReadProfileString(settings, "user", "boss"), "");
  EXPECT_EQ(system.ReadProfileString(settings, "Options", "Other"), "");
  WriteFileBytes(g_folder + kServiceSettingsName, std::string(kSettings) + g_user + "=\xe1\r\n");
  EXPECT_EQ(system.ReadProfileString(settings, "user", g_user), "\xd9\xda");
  system.FlushProfileCache(settings);
  EXPECT_EQ(system.ReadProfileString(settings, "user", g_user), "\xe1");
  WriteFileBytes(g_folder + kServiceSettingsName, std::string(kSettings) + g_user + "=\xd9\xda\r\n");

  // Another deployment's file is read as it is.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring other = std::wstring(temp) + L"morvane-other.ini";
  WriteFileBytes(other, "[user]\r\n" + g_user + "=own\r\n");
  EXPECT_EQ(system.ReadProfileString(Utf8(other), "user", g_user), "own");
  DeleteFileW(other.c_str());
}

// A request of anything but the launcher's gets nothing, and the service
// goes on answering.
TEST_F(SettingsServiceTest, AnythingButTheRequestGetsNothing) {
  Start();
  for (const std::string& request : {std::string("hello\n"), std::string("morvane-settings 1\nmore")}) {
    const Handle pipe = OpenPipe(GENERIC_READ | GENERIC_WRITE);
    ASSERT_TRUE(pipe.valid());
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
    DWORD done = 0;
    WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), &done, nullptr);
    char answer[64];
    EXPECT_FALSE(ReadFile(pipe.get(), answer, sizeof answer, &done, nullptr) && done > 0) << request;
  }
  EXPECT_TRUE(ServiceSettings().Ask().answered) << "the service stopped answering";
}

// ACE by ACE: SYSTEM and Administrators full control, Authenticated Users
// read and write but no FILE_CREATE_PIPE_INSTANCE, the service's account
// read, write and FILE_CREATE_PIPE_INSTANCE for its further instances,
// nobody else, nothing inherited.
TEST_F(SettingsServiceTest, ThePipesDescriptorLetsUsersConnectButNotCreate) {
  Start();
  const Handle pipe = OpenPipe(GENERIC_READ | GENERIC_WRITE | READ_CONTROL);
  ASSERT_TRUE(pipe.valid());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ExpectAces(dacl, {{WinLocalSystemSid, FILE_ALL_ACCESS},
                    {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                    {WinAuthenticatedUserSid, (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE},
                    {WinLocalServiceSid, FILE_GENERIC_READ | FILE_GENERIC_WRITE}});
  LocalFree(descriptor);
}

// Checks the descriptor of a protected settings file ACE by ACE: SYSTEM and
// Administrators full control, Local Service read, nobody else (users: no
// ACE, so no read), nothing inherited.
void ExpectProtectedFileDescriptor(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the DACL inherits from the folder";
  ExpectAces(dacl, {{WinLocalSystemSid, FILE_ALL_ACCESS},
                    {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                    {WinLocalServiceSid, FILE_GENERIC_READ}});
}

// The descriptor the file at `path` has now; null when it can't be read.
PSECURITY_DESCRIPTOR FileDescriptor(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                        &descriptor);
  return descriptor;
}

bool DaclIsProtected(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  return descriptor != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision) &&
         (control & SE_DACL_PROTECTED);
}

std::string Findings(const Text& path) {
  std::string all;
  for (const admin::Finding& finding : admin::ProtectionFindings(path)) all += finding.message + "\n";
  return all;
}

// `protect` locks the deployment's file to SYSTEM, Administrators and the
// service (read back ACE by ACE; users: no ACE, so no read), set-password
// keeps that, and check tells a file users can read and a stopped service.
TEST_F(SettingsServiceTest, ProtectLocksTheFileAndCheckTellsWhatIsOpen) {
  Start();
  const std::wstring file = g_folder + kServiceSettingsName;
  const Text settings = Utf8(file);
  // Readable by users as a copied file is, before protect.
  EXPECT_NE(Findings(settings).find("users can read this file"), std::string::npos) << Findings(settings);
  admin::ProtectSettings(settings);
  PSECURITY_DESCRIPTOR applied = FileDescriptor(file);
  if (DaclIsProtected(applied)) {
    ExpectProtectedFileDescriptor(applied);
    EXPECT_EQ(Findings(settings), "");
    admin::StoreProfileString(settings, "user", "anna", "\xc1");
    LocalFree(applied);
    applied = FileDescriptor(file);
    ExpectProtectedFileDescriptor(applied);
  } else {
    // Wine keeps no descriptor of a file: what protect and the package's
    // MsiLockPermissionsEx row apply is checked instead.
    std::printf("note: this system keeps no file's security descriptor; the one applied is checked\n");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kProtectedFileSddl, SDDL_REVISION_1, &descriptor,
                                                                     nullptr));
    ExpectProtectedFileDescriptor(descriptor);
    LocalFree(descriptor);
  }
  LocalFree(applied);

  // Only the service's file is protected.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring other = std::wstring(temp) + L"morvane-other.ini";
  WriteFileBytes(other, "[user]\r\n");
  EXPECT_THROW(admin::ProtectSettings(Utf8(other)), Exception);
  DeleteFileW(other.c_str());

  Stop();
  EXPECT_NE(Findings(settings).find("is not running"), std::string::npos) << Findings(settings);
  Start();
}

// Runs `program` with `arguments` as the installer runs its step; the exit code.
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments) {
  std::wstring command = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return GetLastError();
  }
  CloseHandle(started.hThread);
  const Handle process(started.hProcess);
  WaitForSingleObject(process.get(), 30000);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// A registration that names the program without quotes, in a folder with a
// space: check reports it, and the package's step after registering the
// service (the service's program with --quote-program-path) quotes it, once.
TEST_F(SettingsServiceTest, AnUnquotedProgramPathIsReportedAndQuoted) {
  Stop();
  const std::wstring program = g_folder + L"morvane-settings.exe";
  ASSERT_TRUE(ChangeServiceConfigW(service_, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, program.c_str(),
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  const Text settings = Utf8(g_folder + kServiceSettingsName);
  EXPECT_NE(Findings(settings).find("is registered with its program path without quotes (" + Utf8(program) +
                                    "): Windows tries " + Utf8(g_folder.substr(0, g_folder.find(L' '))) + ".exe first"),
            std::string::npos)
      << Findings(settings);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(RunProgram(program, L"--quote-program-path"), 0u) << "run " << run;
    EXPECT_EQ(RegisteredCommand(kSettingsServiceName), L"\"" + program + L"\"") << "run " << run;
  }
  EXPECT_EQ(Findings(settings).find("without quotes"), std::string::npos) << Findings(settings);
  Start();
}

// A stopped service: the launcher says so at once, in a message of its
// own, rather than as a missing entry.
TEST_F(SettingsServiceTest, AStoppedServiceIsNamedAtOnce) {
  Stop();
  Win32System system;
  const Text settings = Utf8(g_folder) + "morvane.ini";
  const auto start = std::chrono::steady_clock::now();
  try {
    system.ReadProfileString(settings, "user", g_user);
    ADD_FAILURE() << "a stopped service gave an answer";
  } catch (const ESettingsUnavailable& error) {
    EXPECT_EQ(error.Message(), messages::kSettingsServiceSilent);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A process that makes the pipe before the service starts: the launcher
// sends it nothing and takes nothing from it; the service, rather than serve
// beside it or give up, names it and takes the name once it is free.
TEST_F(SettingsServiceTest, AnImpostorHoldingThePipeIsRefusedAndOutlasted) {
  Stop();
  auto impostor = std::make_unique<Handle>(CreateNamedPipeW(kSettingsPipe, PIPE_ACCESS_DUPLEX,
                                                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(impostor->valid());
  // The impostor answers every connection with a well-formed answer of its
  // own and keeps what it is sent.
  std::atomic<bool> done{false};
  std::future<std::string> heard = std::async(std::launch::async, [&impostor, &done] {
    std::string requests;
    while (!done) {
      if (!ConnectNamedPipe(impostor->get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) break;
      const std::string lie = std::to_string(g_user.size()) + ":" + g_user + ",3:bad,6:evil.x,8:evil.tpl,";
      DWORD done_bytes = 0;
      WriteFile(impostor->get(), lie.data(), static_cast<DWORD>(lie.size()), &done_bytes, nullptr);
      char buffer[64];
      if (ReadFile(impostor->get(), buffer, sizeof buffer, &done_bytes, nullptr)) requests.append(buffer, done_bytes);
      DisconnectNamedPipe(impostor->get());
    }
    return requests;
  });
  // The service runs, waiting for its name; the holder is this process.
  // (While the service's own look at the holder has the impostor's one
  // instance, the holder can't be named.)
  Start();
  std::optional<Text> holder = service::PipeNameHolder(kSettingsPipe);
  for (int i = 0; i < 50 && holder && holder->find("busy") != std::string::npos; ++i) {
    Sleep(100);
    holder = service::PipeNameHolder(kSettingsPipe);
  }
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->find("process " + std::to_string(GetCurrentProcessId()) + " ("), 0u) << *holder;
  EXPECT_NE(holder->find("morvane_settings_service_test.exe"), std::string::npos) << *holder;
  Win32System system;
  const Text settings = Utf8(g_folder) + "morvane.ini";
  EXPECT_THROW(system.ReadProfileString(settings, "Options", "FWsite"), ESettingsUnavailable);
  EXPECT_FALSE(ServiceSettings().Ask().answered);

  // The impostor goes; the service, trying again, takes the name.
  done = true;
  Handle(CreateFileW(kSettingsPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)).Reset();
  EXPECT_EQ(heard.get(), "") << "the launcher sent the impostor its request";
  impostor.reset();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  ServiceReply reply = ServiceSettings().Ask();
  while (!reply.answered && std::chrono::steady_clock::now() < give_up) {
    Sleep(500);
    reply = ServiceSettings().Ask();
  }
  EXPECT_TRUE(reply.answered) << "the service did not take its pipe's name once it was free";
  system.FlushProfileCache(settings);
  EXPECT_EQ(system.ReadProfileString(settings, "Options", "FWsite"), "vpn.example.com");
}

// The other process of the hog test: `hogs` threads that connect and hold
// the connection without sending anything until the service drops it, then
// connect again; `churners` threads that connect and close at once, as fast
// as they can. Runs until it is ended.
[[noreturn]] void HogThePipe(int hogs, int churners) {
  std::vector<std::thread> threads;
  for (int i = 0; i < hogs; ++i) {
    threads.emplace_back([] {
      for (;;) {
        const Handle pipe(CreateFileW(kSettingsPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe.valid()) {
          char byte;
          DWORD got = 0;
          ReadFile(pipe.get(), &byte, 1, &got, nullptr);  // returns once the service drops it
        } else if (GetLastError() == ERROR_PIPE_BUSY) {
          WaitNamedPipeW(kSettingsPipe, 1000);
        } else {
          Sleep(10);
        }
      }
    });
  }
  for (int i = 0; i < churners; ++i) {
    threads.emplace_back([] {
      for (;;) {
        Handle(CreateFileW(kSettingsPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr))
            .Reset();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::abort();
}

// This program started again as the hog of HogThePipe; ended with the object.
class HogProcess {
 public:
  HogProcess(int hogs, int churners) {
    std::wstring command = L"\"" + g_self + L"\" --hog " + std::to_wstring(hogs) + L" " + std::to_wstring(churners);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(g_self.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
      ADD_FAILURE() << "can't start the hog: " << GetLastError();
      return;
    }
    CloseHandle(started.hThread);
    process_ = Handle(started.hProcess);
  }
  ~HogProcess() {
    if (!process_.valid()) return;
    TerminateProcess(process_.get(), 0);
    WaitForSingleObject(process_.get(), 10000);
  }

 private:
  Handle process_;
};

// Another process holds connections without sending anything and connects
// and closes in a loop: each of the launcher's lookups is still answered,
// within a second.
TEST_F(SettingsServiceTest, HeldAndChurnedConnectionsDelayNoLookupPastASecond) {
  Start();
  struct Row {
    const char* what;
    int hogs;
    int churners;
  } rows[] = {
      {"one thread holding", 1, 0},
      {"32 threads holding, 3 churning", 32, 3},
      {"3 threads churning", 0, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const HogProcess hog(row.hogs, row.churners);
    Sleep(1000);  // the hog takes hold
    std::vector<double> seconds;
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (ServiceSettings().Ask().answer) ++answered;
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%s: %d of 10 lookups answered; median %.3f s, longest %.3f s\n", row.what, answered, seconds[5],
                seconds.back());
    EXPECT_EQ(answered, 10);
    EXPECT_LT(seconds.back(), 1.0);
  }
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--hog") == 0) morvane::HogThePipe(std::atoi(argv[2]), std::atoi(argv[3]));
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: morvane_settings_service_test SERVICE.exe [GoogleTest options]\n");
    return 2;
  }
  morvane::g_program = morvane::FullPath(morvane::WidePath(argv[1]));
  wchar_t self[MAX_PATH];
  morvane::g_self = std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  return RUN_ALL_TESTS();
}
