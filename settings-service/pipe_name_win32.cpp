/*
 * Gets the service the first instance of its pipe name, waiting out any other process that has it.
 * TakePipeName loops: PipeNameHolder probes the name as a client, and only when the probe finds no
 * pipe does MakePipeInstance try to create one. A holder found either way goes to the event log as
 * text, and that same text, compared with the last one logged, decides whether to log again.
 * Between tries the loop sleeps on the stop event.
 */
#include "settings-service/pipe_name_win32.h"

#include <algorithm>
#include <string>

#include "core/trusted/exception.h"
#include "core/trusted/settings_answer.h"
#include "core/trusted/wide_text_win32.h"
#include "settings-service/event_log_win32.h"

namespace morvane::service {

namespace {

constexpr DWORD kFirstRetryMs = 1000;
constexpr DWORD kLongestRetryMs = 30000;
// A holder that stays is named again now and then, not at every try.
constexpr ULONGLONG kRepeatMs = 10 * 60 * 1000;

// "process N (PROGRAM, session S)", as far as this process may see it.
Text DescribeProcess(ULONG process) {
  Text text = "process " + std::to_string(process) + " (";
  const Handle opened(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  wchar_t program[MAX_PATH];
  // In: the buffer's capacity in characters; out: the path's length without the terminating null,
  // which is why the view below takes it as its length.
  DWORD size = MAX_PATH;
  if (opened.valid() && QueryFullProcessImageNameW(opened.get(), 0, program, &size)) {
    text += AnsiFromWide(std::wstring_view(program, size));
  } else {
    text += "its program can't be read: " + SystemErrorText(GetLastError());
  }
  DWORD session = 0;
  if (ProcessIdToSessionId(process, &session)) text += ", session " + std::to_string(session);
  return text + ")";
}

}  // namespace

Handle MakePipeInstance(const wchar_t* name, SECURITY_ATTRIBUTES& security, DWORD instances, bool first) {
  // The first-instance flag makes creation fail if the name already exists, so later instances
  // must go without it: the service's own first one would make them fail.
  return Handle(
      CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, instances,
                       kMaxEncodedAnswer, 64, 0, &security));
}

std::optional<Text> PipeNameHolder(const wchar_t* name) {
  const Handle probe(
      CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr));
  if (!probe.valid()) {
    const DWORD error = GetLastError();
    // Only this error means the name is free. Any other, such as a denied open, still counts as a
    // holder, so the caller waits instead of creating.
    if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (error == ERROR_PIPE_BUSY) return Text("a process that keeps every instance of it busy, so it can't be named");
    return "a process that can't be named (" + SystemErrorText(error) + ")";
  }
  ULONG process = 0;
  if (!GetNamedPipeServerProcessId(probe.get(), &process) || process == 0) {
    return "a process that can't be named (" + SystemErrorText(GetLastError()) + ")";
  }
  return DescribeProcess(process);
}

Handle TakePipeName(const wchar_t* name, SECURITY_ATTRIBUTES& security, DWORD instances, HANDLE stop) {
  DWORD retry_ms = kFirstRetryMs;
  Text logged;
  ULONGLONG logged_at = 0;
  for (;;) {
    // FILE_FLAG_FIRST_PIPE_INSTANCE alone would do where the system enforces
    // it; asking first also finds a holder where it doesn't, and names it.
    std::optional<Text> holder = PipeNameHolder(name);
    if (!holder) {
      Handle pipe = MakePipeInstance(name, security, instances, true);
      if (pipe.valid()) {
        // The text is empty unless an earlier pass reported a holder, so an undisturbed start logs
        // nothing.
        if (!logged.empty()) LogWarning(Utf8(name) + " is free again; morvane-settings answers users now");
        return pipe;
      }
      const DWORD error = GetLastError();
      // These two errors mean that the name was taken between the probe and the creation, so the
      // loop goes on; another error would not pass by waiting.
      if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY) {
        throw Exception("can't make the pipe " + Utf8(name) + ": " + SystemErrorText(error));
      }
      holder = "another process, which took it just now";
    }
    const ULONGLONG now = GetTickCount64();
    // The first holder is logged at once, as its text differs from the empty one; a changed
    // description is logged without waiting for the repeat period.
    if (*holder != logged || now - logged_at >= kRepeatMs) {
      LogError(Utf8(name) + " is held by " + *holder +
               ", not by this service, so no user's launcher gets its settings: end that process (it may be "
               "posing as this service). morvane-settings takes the name as soon as it is free, trying every " +
               std::to_string(kLongestRetryMs / 1000) + " s at the longest");
      logged = *holder;
      logged_at = now;
    }
    if (WaitForSingleObject(stop, retry_ms) == WAIT_OBJECT_0) return Handle();
    // Waits run 1000, 2000, 4000, 8000, 16000 ms; the next doubling, 32000, is cut to 30000 and
    // stays there.
    retry_ms = std::min(retry_ms * 2, kLongestRetryMs);
  }
}

}  // namespace morvane::service
