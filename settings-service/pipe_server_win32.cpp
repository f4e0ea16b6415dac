#include "settings-service/pipe_server_win32.h"

#include <sddl.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/trusted/answer_caller.h"
#include "core/trusted/exception.h"
#include "core/trusted/limits.h"
#include "core/trusted/settings_answer.h"
#include "core/trusted/protected_mode.h"
#include "core/trusted/wide_text_win32.h"
#include "settings-service/caller_win32.h"
#include "settings-service/event_log_win32.h"
#include "settings-service/pipe_name_win32.h"

namespace morvane::service {

namespace {

// Instances of the pipe, each served by a thread of its own: made at the
// start, kept listening at least (more are made whenever fewer listen, so a
// caller's connection finds one however many others arrive), and made at
// most (the system allows 255).
constexpr std::size_t kFirstInstances = 4;
constexpr std::size_t kListeningInstances = 2;
constexpr std::size_t kMostInstances = 128;
// An instance's thread needs little stack.
constexpr SIZE_T kThreadStack = 256 * 1024;
// How many connections of one client session are served at once, so that
// one user's connections can't starve another's; more wait, unserved, for
// their request (ConnectionLimits).
constexpr std::size_t kSessionShare = 4;
// How long a caller may take to send its request (19 bytes, sent at once by
// the launcher), and then to take the answer and close.
constexpr DWORD kRequestTimeoutMs = 1000;
constexpr DWORD kAnswerTimeoutMs = 1000;
// At most one warning a minute per client session reaches the event log.
constexpr std::uint64_t kWarningPeriodMs = 60 * 1000;
// A client whose session Windows doesn't tell shares one limit with all such.
constexpr std::uint32_t kUnknownSession = 0xffffffff;

[[noreturn]] void Fail(const Text& what) { throw Exception(what + ": " + SystemErrorText(GetLastError())); }

Text Client(std::uint32_t process, std::uint32_t session) {
  return "process " + std::to_string(process) + " (session " +
         (session == kUnknownSession ? Text("unknown") : std::to_string(session)) + ")";
}

}  // namespace

// The outcome of one overlapped call on an instance.
enum class PipeServer::Io { kDone, kFailed, kTimedOut, kStopped, kPushedOut };

// One instance of the pipe and what its thread waits on.
struct PipeServer::Slot {
  PipeServer* server = nullptr;
  std::size_t index = 0;
  Handle thread;
  Handle pipe;
  Handle io;          // the overlapped calls' event
  Handle pushed_out;  // set when a newer connection of the session takes this one's place
};

// A connection admitted by the limits, until it ends.
class PipeServer::Held {
 public:
  Held(PipeServer& server, std::size_t slot) : server_(server), slot_(slot) {}
  ~Held() {
    const std::lock_guard<std::mutex> lock(server_.mutex_);
    server_.limits_.Release(slot_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  PipeServer& server_;
  std::size_t slot_;
};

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
    : name_(name),
      settings_path_(std::move(settings_path)),
      security_{sizeof security_, nullptr, FALSE},
      failed_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      limits_(kSessionShare),
      warnings_(kWarningPeriodMs) {
  if (!failed_.valid()) Fail("can't make an event");
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kSettingsPipeSddl, SDDL_REVISION_1, descriptor_.out(),
                                                            nullptr)) {
    Fail("can't make the pipe's security descriptor");
  }
  security_.lpSecurityDescriptor = descriptor_.get();
}

PipeServer::~PipeServer() = default;

void PipeServer::Serve(HANDLE stop) {
  stop_ = stop;
  Handle first = TakePipeName(name_, security_, kMostInstances, stop);
  if (!first.valid()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Room for every instance up front, so that keeping a slot whose thread
    // already runs can't fail.
    slots_.reserve(kMostInstances);
    if (!AddSlot(std::move(first))) Fail("can't start a thread");
    while (slots_.size() < kFirstInstances && Grow()) {
    }
  }
  const HANDLE events[] = {stop, failed_.get()};
  WaitForMultipleObjects(2, events, FALSE, INFINITE);
  {
    // No instance is added from now on; every thread ends on either event.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  for (const auto& slot : slots_) WaitForSingleObject(slot->thread.get(), INFINITE);
  slots_.clear();
  if (failure_) std::rethrow_exception(failure_);
}

bool PipeServer::AddSlot(Handle pipe) {
  auto slot = std::make_unique<Slot>();
  slot->server = this;
  slot->index = slots_.size();
  slot->pipe = std::move(pipe);
  slot->io = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  slot->pushed_out = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!slot->io.valid() || !slot->pushed_out.valid()) return false;
  slot->thread = Handle(
      CreateThread(nullptr, kThreadStack, &PipeServer::Run, slot.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!slot->thread.valid()) return false;
  slots_.push_back(std::move(slot));
  return true;
}

bool PipeServer::Grow() {
  if (stopping_ || slots_.size() >= kMostInstances) return false;
  Handle pipe = MakePipeInstance(name_, security_, kMostInstances, false);
  if (pipe.valid() && AddSlot(std::move(pipe))) return true;
  // Fewer instances only make callers wait longer; the first ones serve.
  if (!growth_failed_) {
    LogError("can't add an instance to the " + std::to_string(slots_.size()) + " of " + Utf8(name_) + ": " +
             SystemErrorText(GetLastError()));
    growth_failed_ = true;
  }
  return false;
}

DWORD WINAPI PipeServer::Run(void* slot_pointer) {
  Slot& slot = *static_cast<Slot*>(slot_pointer);
  PipeServer& server = *slot.server;
  try {
    server.ServeSlot(slot);
  } catch (...) {
    const std::lock_guard<std::mutex> lock(server.mutex_);
    if (!server.failure_) server.failure_ = std::current_exception();
    SetEvent(server.failed_.get());
  }
  return 0;
}

void PipeServer::ServeSlot(Slot& slot) {
  for (;;) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = slot.io.get();
    DWORD ignored = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++listening_;
    }
    const Io connected = Await(slot, overlapped, ConnectNamedPipe(slot.pipe.get(), &overlapped), INFINITE, ignored);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --listening_;
      if (connected == Io::kDone && listening_ < kListeningInstances) Grow();
    }
    if (connected == Io::kStopped) return;
    // ERROR_NO_DATA: the client came and went before the call.
    if (connected == Io::kFailed && GetLastError() != ERROR_NO_DATA) Fail("the pipe " + Utf8(name_) + " failed");
    const bool go_on = connected != Io::kDone || Serve(slot);
    DisconnectNamedPipe(slot.pipe.get());
    if (!go_on) return;
  }
}

bool PipeServer::Serve(Slot& slot) {
  ULONG process = 0;
  ULONG session = kUnknownSession;
  GetNamedPipeClientProcessId(slot.pipe.get(), &process);
  if (!GetNamedPipeClientSessionId(slot.pipe.get(), &session)) session = kUnknownSession;
  const Text client = Client(process, session);
  std::optional<Held> held;
  if (Admit(slot, process, session)) held.emplace(*this, slot.index);
  // One byte more than the request: a longer message is no request.
  char request[kSettingsRequest.size() + 1];
  OVERLAPPED overlapped = {};
  overlapped.hEvent = slot.io.get();
  DWORD got = 0;
  // A connection not admitted waits here too, unserved: its process's
  // threads, were it closed at once, would only connect again.
  const Io read = Await(slot, overlapped, ReadFile(slot.pipe.get(), request, sizeof request, nullptr, &overlapped),
                        kRequestTimeoutMs, got, held.has_value());
  switch (read) {
    case Io::kStopped:
      return false;
    case Io::kPushedOut:
      return true;
    case Io::kTimedOut:
      Warn(session, "closed the connection of " + client + ": it sent no request within " +
                        std::to_string(kRequestTimeoutMs) + " ms" +
                        (held ? Text()
                              : ", and its session holds " + std::to_string(kSessionShare) +
                                    " connections already, the most one session may"));
      return true;
    case Io::kFailed:
    case Io::kDone:
      break;
  }
  if (read != Io::kDone || std::string_view(request, got) != kSettingsRequest) {
    Warn(session, "refused " + client + ": it sent no request of the launcher's");
    return true;
  }
  if (!held) {
    if (!Admit(slot, process, session)) {
      Warn(session, "refused the request of " + client + ": its session holds " + std::to_string(kSessionShare) +
                        " connections already, the most one session may");
      return true;
    }
    held.emplace(*this, slot.index);
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    limits_.Requested(slot.index);
  }
  return Answer(slot, process, session);
}

bool PipeServer::Admit(Slot& slot, std::uint32_t process, std::uint32_t session) {
  ConnectionLimits::Admission admission;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ResetEvent(slot.pushed_out.get());
    admission = limits_.Admit(slot.index, session, process);
    if (admission.pushed_out) SetEvent(slots_[*admission.pushed_out]->pushed_out.get());
  }
  if (admission.pushed_out) {
    Warn(session, "closed a connection of session " + std::to_string(session) +
                      " that had sent nothing yet, to serve a newer one of " + Client(process, session) +
                      ": a session may hold " + std::to_string(kSessionShare) +
                      " connections at once, and the process holding the most of them gives way");
  }
  return admission.admitted;
}

bool PipeServer::Answer(Slot& slot, std::uint32_t process, std::uint32_t session) {
  Text answer;
  Text who = "a caller not identified";
  try {
    const Caller caller = IdentifyCaller(slot.pipe.get());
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
    // The refusal is an empty message: the launcher then gives up at once
    // instead of asking again.
    Warn(session, "refused an answer to " + who + ", " + Client(process, session) + ": " + error.Message());
    answer.clear();
  }
  OVERLAPPED overlapped = {};
  overlapped.hEvent = slot.io.get();
  DWORD written = 0;
  const Io wrote =
      Await(slot, overlapped,
            WriteFile(slot.pipe.get(), answer.data(), static_cast<DWORD>(answer.size()), nullptr, &overlapped),
            kAnswerTimeoutMs, written, true);
  WipeText(answer);
  if (wrote == Io::kStopped) return false;
  if (wrote != Io::kDone) return true;
  // Disconnecting drops what the client has not read yet, so the client's
  // own end of the connection (a read that fails) is waited for.
  char rest[1];
  overlapped = {};
  overlapped.hEvent = slot.io.get();
  DWORD got = 0;
  return Await(slot, overlapped, ReadFile(slot.pipe.get(), rest, sizeof rest, nullptr, &overlapped), kAnswerTimeoutMs,
               got, true) != Io::kStopped;
}

PipeServer::Io PipeServer::Await(Slot& slot, OVERLAPPED& overlapped, BOOL started, DWORD timeout, DWORD& transferred,
                                 bool held) {
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    // ERROR_PIPE_CONNECTED: the client came between the calls; ERROR_MORE_DATA:
    // a message longer than asked for.
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return Io::kDone;
    SetLastError(error);
    return Io::kFailed;
  }
  // A connection not yet admitted can't be pushed out; the event may still
  // tell of the slot's last one.
  const HANDLE events[] = {stop_, failed_.get(), overlapped.hEvent, slot.pushed_out.get()};
  const DWORD woken = WaitForMultipleObjects(held ? 4 : 3, events, FALSE, timeout);
  if (woken != WAIT_OBJECT_0 + 2) {
    CancelIoEx(slot.pipe.get(), &overlapped);
    GetOverlappedResult(slot.pipe.get(), &overlapped, &transferred, TRUE);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_OBJECT_0 + 1) return Io::kStopped;
    return woken == WAIT_OBJECT_0 + 3 ? Io::kPushedOut : Io::kTimedOut;
  }
  return GetOverlappedResult(slot.pipe.get(), &overlapped, &transferred, FALSE) ? Io::kDone : Io::kFailed;
}

void PipeServer::Warn(std::uint32_t session, const Text& message) {
  std::optional<std::uint64_t> held_back;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_back = warnings_.Pass(session, GetTickCount64());
  }
  if (!held_back) return;
  LogWarning(*held_back == 0 ? message
                             : message + " (" + std::to_string(*held_back) +
                                   " further warnings about this session were not logged in the minute before)");
}

}  // namespace morvane::service
