#include "core/service_settings_win32.h"

#include <windows.h>

#include <vector>

#include "core/system_win32.h"
#include "core/trusted/caller_answer.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/settings_service.h"

namespace morvane {

namespace {

// The full path of `path` in one spelling, for comparing two paths.
std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::wstring();
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return full;
}

// The service's program, as its registration names it: quoted or not,
// without arguments (the service takes none).
std::wstring ServiceProgram(SC_HANDLE service) {
  DWORD size = 0;
  QueryServiceConfigW(service, nullptr, 0, &size);
  if (size == 0) return std::wstring();
  std::vector<BYTE> buffer(size);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(service, config, size, &size) || config->lpBinaryPathName == nullptr) {
    return std::wstring();
  }
  std::wstring program = config->lpBinaryPathName;
  if (!program.empty() && program.front() == L'"') {
    const std::size_t end = program.find(L'"', 1);
    program = end == std::wstring::npos ? std::wstring() : program.substr(1, end - 1);
  }
  return program;
}

// The running service's process id; 0 when it is not running.
DWORD ServiceProcess(const std::wstring& name) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.valid()) return 0;
  const ServiceHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
  if (!service.valid()) return 0;
  SERVICE_STATUS_PROCESS status;
  DWORD size = 0;
  if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &size)) {
    return 0;
  }
  return status.dwCurrentState == SERVICE_RUNNING ? status.dwProcessId : 0;
}

// Connects to the pipe, waiting a little while the service serves another.
Handle Connect(const std::wstring& pipe) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Identification only: the service may learn who we are, never act as us.
    Handle connection(CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (connection.valid() || GetLastError() != ERROR_PIPE_BUSY) return connection;
    WaitNamedPipeW(pipe.c_str(), 2000);
  }
  return Handle();
}

}  // namespace

ServiceSettings::ServiceSettings(std::wstring service, std::wstring pipe)
    : service_(std::move(service)), pipe_(std::move(pipe)) {}

ServiceSettings::ServiceSettings() : ServiceSettings(kSettingsServiceName, kSettingsPipe) {}

bool ServiceSettings::Protects(const Text& file) {
  auto known = protects_.find(file);
  if (known != protects_.end()) return known->second;
  bool protects = false;
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle service(manager.valid() ? OpenServiceW(manager.get(), service_.c_str(), SERVICE_QUERY_CONFIG)
                                              : nullptr);
  if (service.valid()) {
    std::wstring settings = ServiceProgram(service.get());
    const std::size_t folder_end = settings.find_last_of(L'\\');
    if (folder_end != std::wstring::npos) {
      settings = FullPath(settings.substr(0, folder_end + 1) + kServiceSettingsName);
      const std::wstring own = FullPath(WidePath(file));
      protects = !settings.empty() && CompareStringOrdinal(settings.c_str(), -1, own.c_str(), -1, TRUE) == CSTR_EQUAL;
    }
  }
  protects_.emplace(file, protects);
  return protects;
}

Text ServiceSettings::Lookup(const Text& section, const Text& key) {
  if (!answer_) answer_ = Ask();
  if (!*answer_) return Text();
  return AnswerLookup(**answer_, section, key);
}

void ServiceSettings::Flush() { answer_.reset(); }

std::optional<SettingsAnswer> ServiceSettings::Ask() const {
  const Handle pipe = Connect(pipe_);
  if (!pipe.valid()) return std::nullopt;
  // Whoever made the pipe first holds its name; only the service's own
  // process is believed. Asked after connecting, so the process can't have
  // changed in between.
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe.get(), &server) || server == 0 || server != ServiceProcess(service_)) {
    return std::nullopt;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return std::nullopt;
  DWORD done = 0;
  if (!WriteFile(pipe.get(), kSettingsRequest.data(), static_cast<DWORD>(kSettingsRequest.size()), &done, nullptr) ||
      done != kSettingsRequest.size()) {
    return std::nullopt;
  }
  Text bytes(kMaxEncodedAnswer + 1, '\0');
  // One message; a refusal is the end of the connection without one.
  const bool read = ReadFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) != 0;
  bytes.resize(read ? done : 0);
  std::optional<SettingsAnswer> answer = DecodeSettingsAnswer(bytes);
  WipeText(bytes);
  return answer;
}

}  // namespace morvane
