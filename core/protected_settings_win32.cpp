#include "core/protected_settings_win32.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "core/exceptions.h"
#include "core/messages.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/protected_mode.h"
#include "core/trusted/settings_answer.h"
#include "core/trusted/wide_text_win32.h"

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
std::wstring ServiceProgram(const std::wstring& name) {
  std::wstring program = RegisteredCommand(name);
  if (!program.empty() && program.front() == L'"') {
    const std::size_t end = program.find(L'"', 1);
    program = end == std::wstring::npos ? std::wstring() : program.substr(1, end - 1);
  }
  return program;
}

// The service's state and process id, asked of the service control
// manager through handles opened once.
class ServiceStatusQuery {
 public:
  explicit ServiceStatusQuery(const std::wstring& name)
      : manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)),
        service_(manager_.valid() ? OpenServiceW(manager_.get(), name.c_str(), SERVICE_QUERY_STATUS) : nullptr) {}

  // A stopped state when it can't be had.
  SERVICE_STATUS_PROCESS Now() const {
    SERVICE_STATUS_PROCESS status = {};
    DWORD size = 0;
    if (!service_.valid() || !QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO,
                                                   reinterpret_cast<BYTE*>(&status), sizeof status, &size)) {
      status = {};
      status.dwCurrentState = SERVICE_STOPPED;
    }
    return status;
  }

 private:
  ServiceHandle manager_;
  ServiceHandle service_;
};

// The running service's process id; 0 when it is not running.
DWORD ServiceProcess(const SERVICE_STATUS_PROCESS& status) {
  return status.dwCurrentState == SERVICE_RUNNING ? status.dwProcessId : 0;
}

// Milliseconds left until `deadline` (GetTickCount64's clock).
DWORD Left(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// One overlapped read or write of `size` bytes on `pipe`, for at most
// `timeout` ms: ERROR_SUCCESS, the system's error, or ERROR_TIMEOUT when the
// time ran out (the call is then cancelled).
DWORD Transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD timeout, DWORD& done) {
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return GetLastError();
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event.get();
  const BOOL started =
      write ? WriteFile(pipe, data, size, nullptr, &overlapped) : ReadFile(pipe, data, size, nullptr, &overlapped);
  if (!started && GetLastError() != ERROR_IO_PENDING) return GetLastError();
  if (WaitForSingleObject(event.get(), timeout) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &overlapped);
    GetOverlappedResult(pipe, &overlapped, &done, TRUE);
    return ERROR_TIMEOUT;
  }
  return GetOverlappedResult(pipe, &overlapped, &done, FALSE) ? ERROR_SUCCESS : GetLastError();
}

// What became of one connection's exchange.
enum class Exchange { kReply, kDropped, kFailed };

// The request on `pipe`, then the one message that answers it, within
// `deadline`; kDropped when the service ended the connection first (it
// gives way to others, or took too long to see the request), which a new
// connection may get past.
Exchange Converse(HANDLE pipe, ULONGLONG deadline, Text& message) {
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) return Exchange::kFailed;
  Text request(kSettingsRequest);
  DWORD done = 0;
  DWORD error = Transfer(pipe, true, request.data(), static_cast<DWORD>(request.size()), Left(deadline), done);
  if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
    return Exchange::kDropped;
  }
  if (error != ERROR_SUCCESS || done != request.size()) return Exchange::kFailed;
  message.assign(kMaxEncodedAnswer + 1, '\0');
  error = Transfer(pipe, false, message.data(), static_cast<DWORD>(message.size()), Left(deadline), done);
  if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return Exchange::kDropped;
  if (error != ERROR_SUCCESS) return Exchange::kFailed;
  message.resize(done);
  return Exchange::kReply;
}

// Connects to the pipe; invalid when its instances are all busy
// (ERROR_PIPE_BUSY) or it isn't there (ERROR_FILE_NOT_FOUND), or for another
// error.
Handle Connect(const std::wstring& pipe) {
  // Identification only: the service may learn who we are, never act as us.
  return Handle(CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
}

}  // namespace

std::wstring RegisteredCommand(const std::wstring& service) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  const ServiceHandle registered(manager.valid() ? OpenServiceW(manager.get(), service.c_str(), SERVICE_QUERY_CONFIG)
                                                 : nullptr);
  if (!registered.valid()) return std::wstring();
  DWORD size = 0;
  QueryServiceConfigW(registered.get(), nullptr, 0, &size);
  if (size == 0) return std::wstring();
  std::vector<BYTE> buffer(size);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(registered.get(), config, size, &size) || config->lpBinaryPathName == nullptr) {
    return std::wstring();
  }
  return config->lpBinaryPathName;
}

ServiceSettings::ServiceSettings(std::wstring service, std::wstring pipe)
    : service_(std::move(service)), pipe_(std::move(pipe)) {}

ServiceSettings::ServiceSettings() : ServiceSettings(kSettingsServiceName, kSettingsPipe) {}

bool ServiceSettings::Protects(const Text& file) {
  auto known = protects_.find(file);
  if (known != protects_.end()) return known->second;
  bool protects = false;
  std::wstring settings = ServiceProgram(service_);
  const std::size_t folder_end = settings.find_last_of(L'\\');
  if (folder_end != std::wstring::npos) {
    settings = FullPath(settings.substr(0, folder_end + 1) + kServiceSettingsName);
    const std::wstring own = FullPath(WidePath(file));
    protects = !settings.empty() && CompareStringOrdinal(settings.c_str(), -1, own.c_str(), -1, TRUE) == CSTR_EQUAL;
  }
  protects_.emplace(file, protects);
  return protects;
}

std::optional<Text> ServiceSettings::Lookup(const Text& file, const Text& section, const Text& key) {
  if (!Protects(file)) return std::nullopt;
  if (!reply_) reply_ = Ask();
  if (!reply_->answered) throw ESettingsUnavailable(Text(messages::kSettingsServiceSilent));
  if (!reply_->answer) return Text();
  return AnswerLookup(*reply_->answer, section, key);
}

void ServiceSettings::Flush(const Text&) { reply_.reset(); }

ServiceReply ServiceSettings::Ask() const {
  const ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
  // Asked before connecting, so that the request follows the connection at
  // once (the service gives a silent connection little time, and others
  // may be flooding it), and again whenever the pipe's server differs from
  // it and after the answer.
  const ServiceStatusQuery query(service_);
  SERVICE_STATUS_PROCESS status = query.Now();
  for (;;) {
    const DWORD service = ServiceProcess(status);
    if (service == 0) {
      // Stopped: nothing to wait for. Starting: its pipe comes soon.
      if (status.dwCurrentState != SERVICE_START_PENDING || Left(deadline) == 0) return ServiceReply();
      Sleep(std::min<DWORD>(Left(deadline), 100));
      status = query.Now();
      continue;
    }
    const Handle pipe = Connect(pipe_);
    if (!pipe.valid()) {
      const DWORD error = GetLastError();
      if ((error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) || Left(deadline) == 0) return ServiceReply();
      if (error == ERROR_PIPE_BUSY) {
        // An instance comes free within the service's short deadlines.
        WaitNamedPipeW(pipe_.c_str(), std::min<DWORD>(Left(deadline), 20));
      } else {
        // The running service has yet to make it (or has stopped).
        Sleep(std::min<DWORD>(Left(deadline), 100));
        status = query.Now();
      }
      continue;
    }
    // Whoever made the pipe first holds its name; only the service's own
    // process is believed, and is sent the request.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &server) || server == 0) return ServiceReply();
    if (server != service) {
      status = query.Now();  // restarted since?
      if (server != ServiceProcess(status)) return ServiceReply();
    }
    Text message;
    const Exchange exchange = Converse(pipe.get(), deadline, message);
    if (exchange == Exchange::kDropped && Left(deadline) > 0) {
      WipeText(message);
      continue;
    }
    ServiceReply reply;
    if (exchange == Exchange::kReply && ServiceProcess(query.Now()) == server) {
      reply.answered = true;
      // An empty message is the service's refusal.
      if (!message.empty()) {
        reply.answer = DecodeSettingsAnswer(message);
        reply.answered = reply.answer.has_value();
      }
    }
    WipeText(message);
    return reply;
  }
}

std::unique_ptr<ProtectedSettings> MakeProtectedSettings() { return std::make_unique<ServiceSettings>(); }

}  // namespace morvane
