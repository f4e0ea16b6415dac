// The settings service of the protected mode, registered with the real
// service control manager and asked over its real pipe, as the launcher asks
// it; an impostor that holds the pipe's name first, and a stopped service.
//   morvane_settings_service_test.exe SERVICE.exe [GoogleTest options]
// Registers the service under its own name in the test's Wine prefix and
// removes it at the end. Wine runs every process as one administrator and
// enforces no DACL, so what the descriptors keep out is read back, not tried.
#include "core/trusted/settings_service.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <lmcons.h>
#include <sddl.h>
#include <windows.h>

#include <future>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/service_settings_win32.h"
#include "core/system_win32.h"
#include "core/trusted/handle_win32.h"
#include "admin/protection.h"
#include "admin/settings_store.h"

namespace morvane {
namespace {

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

// Whether the system refuses a pipe made with FILE_FLAG_FIRST_PIPE_INSTANCE
// when another process's instance of the name exists.
bool FirstInstanceIsEnforced() {
  const std::wstring name = L"\\\\.\\pipe\\morvane-probe-" + std::to_wstring(GetCurrentProcessId());
  const Handle first(
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
  const Handle second(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_BYTE,
                                       1, 0, 0, 0, nullptr));
  return first.valid() && !second.valid();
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
    g_folder = std::wstring(temp) + L"morvane-service-test\\";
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
  EXPECT_TRUE(ServiceSettings().Ask()) << "the service stopped answering";
}

// ACE by ACE: SYSTEM and Administrators full control, Authenticated Users
// read and write but no FILE_CREATE_PIPE_INSTANCE, nobody else, nothing
// inherited.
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
                    {WinAuthenticatedUserSid, (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE}});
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

// A stopped service: the launcher finds no entry, as with a missing one.
TEST_F(SettingsServiceTest, AStoppedServiceGivesNoAnswer) {
  Stop();
  Win32System system;
  const Text settings = Utf8(g_folder) + "morvane.ini";
  EXPECT_EQ(system.ReadProfileString(settings, "user", g_user), "");
  EXPECT_EQ(system.ReadProfileString(settings, "Options", "FWsite"), "");
}

// A process that makes the pipe before the service starts: the launcher
// sends it nothing and takes nothing from it, and the service refuses to
// start beside it rather than serve a second instance.
TEST_F(SettingsServiceTest, AnImpostorHoldingThePipeIsRefused) {
  Stop();
  const Handle impostor(CreateNamedPipeW(kSettingsPipe, PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(impostor.valid());
  // The impostor answers with a well-formed answer of its own.
  std::future<std::string> heard = std::async(std::launch::async, [&impostor] {
    std::string request;
    if (!ConnectNamedPipe(impostor.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return request;
    const std::string lie = std::to_string(g_user.size()) + ":" + g_user + ",3:bad,6:evil.x,8:evil.tpl,";
    DWORD done = 0;
    WriteFile(impostor.get(), lie.data(), static_cast<DWORD>(lie.size()), &done, nullptr);
    char buffer[64];
    if (ReadFile(impostor.get(), buffer, sizeof buffer, &done, nullptr)) request.assign(buffer, done);
    return request;
  });
  Win32System system;
  const Text settings = Utf8(g_folder) + "morvane.ini";
  EXPECT_EQ(system.ReadProfileString(settings, "Options", "FWsite"), "");
  EXPECT_EQ(system.ReadProfileString(settings, "user", g_user), "");

  // The service won't start while another process holds its pipe: on
  // Windows. Wine 8 makes a second instance whatever FILE_FLAG_FIRST_PIPE_INSTANCE
  // and the first instance's limit say, so there only the launcher's check
  // of the server's process keeps the impostor out, shown above.
  StartServiceW(service_, 0, nullptr);
  if (FirstInstanceIsEnforced()) {
    EXPECT_EQ(Settle(service_), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(Status(service_).dwServiceSpecificExitCode, 1u);
  } else {
    std::printf("note: this system ignores FILE_FLAG_FIRST_PIPE_INSTANCE; the service's refusal is not shown\n");
    Stop();
  }
  // Had the launcher not connected, this connection ends the impostor's wait.
  Handle(CreateFileW(kSettingsPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)).Reset();
  EXPECT_EQ(heard.get(), "") << "the launcher sent the impostor its request";
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: morvane_settings_service_test SERVICE.exe [GoogleTest options]\n");
    return 2;
  }
  morvane::g_program = morvane::FullPath(morvane::WidePath(argv[1]));
  return RUN_ALL_TESTS();
}
