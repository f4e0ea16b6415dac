#include "settings-service/event_log_win32.h"

#include <windows.h>

#include "core/trusted/protected_mode.h"

namespace morvane::service {

namespace {

void Report(WORD type, const Text& message) {
  HANDLE source = RegisterEventSourceW(nullptr, kSettingsServiceName);
  if (source == nullptr) return;
  const char* strings[] = {message.c_str()};
  // No message file is registered, so the viewer shows the text as it is.
  ReportEventA(source, type, 0, 1, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace

void LogWarning(const Text& message) { Report(EVENTLOG_WARNING_TYPE, message); }
void LogError(const Text& message) { Report(EVENTLOG_ERROR_TYPE, message); }

}  // namespace morvane::service
