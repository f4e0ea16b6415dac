// The protected mode of a Windows deployment: the settings file readable by
// SYSTEM, Administrators and the settings service's account alone
// (kProtectedFileSddl), and the service morvane-settings answering users.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <optional>
#include <string>

#include "core/exceptions.h"
#include "core/service_settings_win32.h"
#include "core/system_win32.h"
#include "core/trusted/handle_win32.h"
#include "core/security_descriptor_win32.h"
#include "core/trusted/settings_service.h"
#include "admin/protected_file_win32.h"
#include "admin/protection.h"

namespace morvane::admin {

namespace {

const Text kServiceName = "morvane-settings";

// The accounts the protected file may let read it.
bool MayRead(PSID sid) {
  for (WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinLocalServiceSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

// Whether the DACL of the file at `path` lets anyone but SYSTEM,
// Administrators and Local Service read its data; nullopt when it can't be
// read.
std::optional<bool> OthersMayRead(const Text& path) {
  PACL dacl = nullptr;
  LocalMemory descriptor;
  if (GetNamedSecurityInfoW(WidePath(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, descriptor.out()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (dacl == nullptr) return true;  // no DACL: everyone may do anything
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return std::nullopt;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    ACCESS_MASK access = allowed->Mask;
    MapGenericMask(&access, &mapping);
    if ((access & FILE_READ_DATA) && !MayRead(&allowed->SidStart)) return true;
  }
  return false;
}

// The service's state; 0 when it is not registered.
DWORD ServiceState() {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(manager.valid() ? OpenServiceW(manager.get(), kSettingsServiceName, SERVICE_QUERY_STATUS)
                                              : nullptr);
  SERVICE_STATUS status = {};
  if (!service.valid() || !QueryServiceStatus(service.get(), &status)) return 0;
  return status.dwCurrentState;
}

// The service's registration when it names its program without quotes
// around a path with a space, which Windows reads part by part.
std::optional<Finding> UnquotedServiceProgram(const Text& path) {
  const std::wstring command = RegisteredCommand(kSettingsServiceName);
  const std::size_t space = command.find_first_of(L" \t");
  if (command.empty() || command.front() == L'"' || space == std::wstring::npos) return std::nullopt;
  const Text program = Utf8(command);
  return Finding{path, 1,
                 "the settings service " + kServiceName + " is registered with its program path without quotes (" +
                     program + "): Windows tries " + Utf8(command.substr(0, space)) +
                     ".exe first, and a user who may create that file runs it as Local Service; repair the Morvane "
                     "package, or run '\"" +
                     program + "\" --quote-program-path' as administrator"};
}

}  // namespace

Text ExistingGroupProblem() {
  throw Exception("there is no settings helper's group on Windows, where the settings service answers each user");
}

const char kProtectedModeAnswerer[] = "service";

void ReadSettingsItself() { ReadProtectedSettingsItself(); }

void ProtectSettings(const Text& path) {
  if (!ServiceSettings().Protects(path)) {
    throw Exception(path + " is not the settings file of a protected deployment: that is the file morvane.ini beside " +
                    "the settings service " + kServiceName + ", which the package built with 'build-msi.sh " +
                    "--protected' installs" + (ServiceState() == 0 ? " (no such service is installed here)" : ""));
  }
  ObjectSecurity security;
  try {
    security = ProtectedFileSecurity();
  } catch (const Exception& error) {
    throw Exception("can't make the protected file's permissions: " + error.Message());
  }
  // The owner with the DACL, in one call: an owner left as it was (a user
  // whose copy was moved here) could give itself read access again.
  // Protected: nothing inherited from the folder, where users may read.
  const DWORD error = SetNamedSecurityInfoW(
      WidePath(path).data(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      security.owner(), nullptr, security.dacl(), nullptr);
  if (error != ERROR_SUCCESS) {
    throw Exception("can't change the owner and permissions of " + path + ": " + SystemErrorText(error) +
                    (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_OWNER
                         ? " (run morvane-admin as administrator, from a command prompt opened with \"Run as "
                           "administrator\")"
                         : ""));
  }
}

std::vector<Finding> ProtectionFindings(const Text& path) {
  std::vector<Finding> findings;
  const bool protects = ServiceSettings().Protects(path);
  const std::optional<bool> others_read = OthersMayRead(path);
  if (protects) {
    // The descriptor of the file itself, read once.
    const Handle file(CreateFileW(WidePath(path).c_str(), READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    ObjectSecurity security;
    if (file.valid() && security.Read(file.get())) {
      for (Text& problem : ProtectedFileProblems(security, path)) findings.push_back({path, 1, std::move(problem)});
    }
    if (const std::optional<Finding> unquoted = UnquotedServiceProgram(path)) findings.push_back(*unquoted);
    if (ServiceState() != SERVICE_RUNNING) {
      findings.push_back({path, 1,
                          "the settings service " + kServiceName +
                              " is not running, so every user's launcher finds no settings; start it "
                              "('sc start " +
                              kServiceName + "') and see the event log for why it stopped"});
    }
  } else if (others_read.has_value() && !*others_read) {
    findings.push_back({path, 1,
                        "only administrators can read this file, but no settings service " + kServiceName +
                            " answers users from it" + (ServiceState() == 0 ? " (none is installed)" : "") +
                            ", so every user's launcher finds no settings; install the package built with "
                            "'build-msi.sh --protected', or let users read the file"});
  }
  return findings;
}

}  // namespace morvane::admin
