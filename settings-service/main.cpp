// morvane-settings: the settings service of the protected mode on Windows.
// It answers each signed-in user, over one named pipe, with what the
// launcher looks up for that user in the settings file beside this program,
// which users can't read: [Options] FWsite and skript, and the user's own
// [user] entry, the caller named by Windows alone (see pipe_server_win32.h).
//
// Started by the service control manager only; it takes no arguments and
// runs as Local Service, the least account the package lets read the file.
// Refusals go to the event log (source morvane-settings), never a password.
//
// The package also runs it once, as SYSTEM, right after it registered the
// service: `morvane-settings.exe --quote-program-path` quotes the program
// path of the registration (registration_win32.h), as Windows Installer
// doesn't promise to.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/trusted/exception.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/protected_mode.h"
#include "core/trusted/wide_text_win32.h"
#include "settings-service/event_log_win32.h"
#include "settings-service/pipe_server_win32.h"
#include "settings-service/registration_win32.h"

namespace {

// The package's step after it registered the service.
constexpr char kQuoteProgramPath[] = "--quote-program-path";

SERVICE_STATUS_HANDLE status_handle = nullptr;
// Signalled by the control handler; the pipe's wait ends on it.
HANDLE stop_event = nullptr;

void Report(DWORD state, DWORD exit_code = NO_ERROR) {
  SERVICE_STATUS status = {};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exit_code == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = exit_code;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 5000;
  SetServiceStatus(status_handle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(stop_event);
  }
  return NO_ERROR;
}

// The settings file beside this program.
morvane::Text SettingsPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) throw morvane::Exception("can't tell where the service's program lies");
    if (size < buffer.size()) {
      std::wstring path(buffer.data(), size);
      path.erase(path.find_last_of(L'\\') + 1);
      return morvane::Utf8(path + morvane::kServiceSettingsName);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
  status_handle = RegisterServiceCtrlHandlerExW(morvane::kSettingsServiceName, Control, nullptr);
  if (status_handle == nullptr) return;
  Report(SERVICE_START_PENDING);
  const morvane::Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  stop_event = stop.get();
  DWORD exit_code = NO_ERROR;
  try {
    if (!stop.valid()) throw morvane::Exception("can't make an event");
    morvane::service::PipeServer server(morvane::kSettingsPipe, SettingsPath());
    // Running while it waits for its pipe's name, should another process
    // hold it: a start that waited would keep the installer and the system's
    // start waiting, and a start that failed would give the name up for good.
    Report(SERVICE_RUNNING);
    server.Serve(stop.get());
  } catch (const morvane::Exception& error) {
    morvane::service::LogError("morvane-settings stops: " + error.Message());
    exit_code = 1;
  }
  Report(SERVICE_STOPPED, exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  // No search of the working folder for DLLs, which a service needs no more
  // than any program.
  SetDllDirectoryW(L"");
  // The last argument: an installer may start the program without quotes
  // around its path, which then splits at each space.
  if (argc >= 2 && std::strcmp(argv[argc - 1], kQuoteProgramPath) == 0) {
    try {
      morvane::service::QuoteRegisteredProgram(morvane::kSettingsServiceName);
      return 0;
    } catch (const morvane::Exception& error) {
      morvane::service::LogError("morvane-settings " + std::string(kQuoteProgramPath) + ": " + error.Message());
      return 1;
    }
  }
  wchar_t name[] = L"morvane-settings";
  const SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  // Fails at once when not started by the service control manager.
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
