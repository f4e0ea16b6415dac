#include "settings-service/pipe_server_win32.h"

#include <sddl.h>

#include "core/trusted/caller_answer.h"
#include "core/trusted/exception.h"
#include "core/trusted/limits.h"
#include "core/trusted/protected_settings.h"
#include "core/trusted/settings_service.h"
#include "core/trusted/wide_text_win32.h"
#include "settings-service/caller_win32.h"
#include "settings-service/event_log_win32.h"

namespace morvane::service {

namespace {

// How long a caller may take to send its request and to take the answer:
// one connection at a time, so a caller that does neither must not keep
// the others waiting.
constexpr DWORD kCallerTimeoutMs = 5000;

[[noreturn]] void Fail(const Text& what) { throw Exception(what + ": " + SystemErrorText(GetLastError())); }

// The outcome of one overlapped call on the pipe.
enum class Io { kDone, kFailed, kTimedOut, kStopped };

// Waits for the overlapped call that `started` tells of; cancels it unless
// it completed.
Io Await(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE stop, DWORD timeout, DWORD& transferred) {
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    // ERROR_PIPE_CONNECTED: the client came between the calls; ERROR_MORE_DATA:
    // a message longer than asked for, which the caller sees in `transferred`.
    const DWORD error = GetLastError();
    return error == ERROR_PIPE_CONNECTED ? Io::kDone : Io::kFailed;
  }
  const HANDLE events[] = {stop, overlapped.hEvent};
  const DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeout);
  if (woken != WAIT_OBJECT_0 + 1) {
    CancelIoEx(pipe, &overlapped);
    GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
    return woken == WAIT_OBJECT_0 ? Io::kStopped : Io::kTimedOut;
  }
  return GetOverlappedResult(pipe, &overlapped, &transferred, FALSE) ? Io::kDone : Io::kFailed;
}

}  // namespace

Text ReadSettings(const Text& path) {
  const Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) Fail("can't open " + path);
  if (GetFileType(file.get()) != FILE_TYPE_DISK) throw Exception(path + " is not a file");
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) Fail("can't read " + path);
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw Exception(path + " is a folder or a link; only the file itself is read");
  }
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxSettingsBytes) {
    throw Exception(path + " is larger than " + std::to_string(kMaxSettingsBytes) + " bytes");
  }
  Text bytes(info.nFileSizeLow, '\0');
  DWORD got = 0;
  if (!bytes.empty() && !ReadFile(file.get(), bytes.data(), info.nFileSizeLow, &got, nullptr)) {
    WipeText(bytes);
    Fail("can't read " + path);
  }
  bytes.resize(got);
  return bytes;
}

PipeServer::PipeServer(const wchar_t* name, Text settings_path)
    : io_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), settings_path_(std::move(settings_path)) {
  if (!io_event_.valid()) Fail("can't make an event");
  LocalMemory descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSettingsPipeSddl, SDDL_REVISION_1, descriptor.out(),
                                                            nullptr)) {
    Fail("can't make the pipe's security descriptor");
  }
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.get(), FALSE};
  pipe_ = Handle(CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                  kMaxEncodedAnswer, 64, 0, &security));
  if (!pipe_.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
      throw Exception(Utf8(name) +
                      " exists already, made by another process than this service: stop that process, then start "
                      "the service again (" +
                      SystemErrorText(error) + ")");
    }
    Fail("can't make the pipe " + Utf8(name));
  }
}

void PipeServer::Serve(HANDLE stop) {
  for (;;) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = io_event_.get();
    DWORD ignored = 0;
    const Io connected =
        Await(pipe_.get(), overlapped, ConnectNamedPipe(pipe_.get(), &overlapped), stop, INFINITE, ignored);
    if (connected == Io::kStopped) return;
    if (connected == Io::kFailed && GetLastError() != ERROR_NO_DATA) Fail("the pipe failed");
    const bool go_on = connected != Io::kDone || Answer(stop);
    DisconnectNamedPipe(pipe_.get());
    if (!go_on) return;
  }
}

bool PipeServer::Answer(HANDLE stop) {
  // One byte more than the request: a longer message is no request.
  char request[kSettingsRequest.size() + 1];
  OVERLAPPED overlapped = {};
  overlapped.hEvent = io_event_.get();
  DWORD got = 0;
  const Io read = Await(pipe_.get(), overlapped, ReadFile(pipe_.get(), request, sizeof request, nullptr, &overlapped),
                        stop, kCallerTimeoutMs, got);
  if (read == Io::kStopped) return false;
  if (read != Io::kDone || std::string_view(request, got) != kSettingsRequest) {
    // A client that sent something else, or nothing in time; its identity
    // can't be had before a read.
    LogWarning("refused a connection that sent no request of the launcher's");
    return true;
  }
  Text answer;
  Text who = "a caller not identified";
  try {
    const Caller caller = IdentifyCaller(pipe_.get());
    who = caller.domain + "\\" + caller.name;
    Text settings = ReadSettings(settings_path_);
    try {
      answer = AnswerCaller(settings, settings_path_, caller.name, WindowsAccounts(caller.sid));
    } catch (...) {
      WipeText(settings);
      throw;
    }
    WipeText(settings);
  } catch (const Exception& error) {
    LogWarning("refused an answer to " + who + ": " + error.Message());
    return true;
  }
  overlapped = {};
  overlapped.hEvent = io_event_.get();
  DWORD written = 0;
  const Io wrote = Await(pipe_.get(), overlapped,
                         WriteFile(pipe_.get(), answer.data(), static_cast<DWORD>(answer.size()), nullptr, &overlapped),
                         stop, kCallerTimeoutMs, written);
  WipeText(answer);
  if (wrote == Io::kStopped) return false;
  // Disconnecting drops what the client has not read yet, so the client's
  // own end of the connection (a read that fails) is waited for.
  char rest[1];
  overlapped = {};
  overlapped.hEvent = io_event_.get();
  return Await(pipe_.get(), overlapped, ReadFile(pipe_.get(), rest, sizeof rest, nullptr, &overlapped), stop,
               kCallerTimeoutMs, got) != Io::kStopped;
}

}  // namespace morvane::service
