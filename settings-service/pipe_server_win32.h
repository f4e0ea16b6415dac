#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "core/trusted/handle_win32.h"
#include "core/trusted/text.h"
#include "settings-service/connection_limits.h"

namespace morvane::service {

// The service's named pipe and the connections it serves, each instance
// with a thread of its own, and more instances made while callers keep the
// listening ones busy, so a caller that holds or floods connections keeps no
// other caller waiting.
class PipeServer {
 public:
  // For the pipe `name` (kSettingsPipe; tests give another) and the
  // settings file at `settings_path`. Throws Exception when the pipe's
  // descriptor can't be made.
  PipeServer(const wchar_t* name, Text settings_path);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Takes the pipe's name (TakePipeName: while another process holds it,
  // the event log names that process and the service tries again), makes
  // the further instances with kSettingsPipeSddl, remote clients refused,
  // and serves connections until `stop` is signalled. Each connection: the
  // caller's session held to its share (ConnectionLimits; a connection not
  // admitted waits for its request, unserved, and is then admitted or
  // closed), the request (kSettingsRequest, nothing more, within a
  // second), the caller from
  // Windows, the caller's answer from the settings file, read anew for
  // each; a refusal is logged and answered with an empty message. Warnings
  // name the client's process and session, at most one a minute per
  // session. Throws Exception only when the pipe itself fails.
  void Serve(HANDLE stop);

 private:
  enum class Io;
  struct Slot;
  class Held;

  // An instance and its thread, added to slots_; false when either can't
  // be made. The caller holds mutex_.
  bool AddSlot(Handle pipe);
  // One more instance, unless stopping or at the most; false when none was
  // added. The caller holds mutex_.
  bool Grow();
  static DWORD WINAPI Run(void* slot);
  // Serves the connections of one instance until the stop or a failure.
  void ServeSlot(Slot& slot);
  // One connection, connected; false when the service is to stop.
  bool Serve(Slot& slot);
  // Whether ConnectionLimits admits the connection on `slot`; pushes out
  // the connection it gives way to.
  bool Admit(Slot& slot, std::uint32_t process, std::uint32_t session);
  // The answer to a connection that sent the request; false when the
  // service is to stop.
  bool Answer(Slot& slot, std::uint32_t process, std::uint32_t session);
  // Waits for the overlapped call that `started` tells of, the stop, a
  // failure of another instance and, for a `held` connection, its being
  // pushed out; cancels the call unless it completed.
  Io Await(Slot& slot, OVERLAPPED& overlapped, BOOL started, DWORD timeout, DWORD& transferred, bool held = false);
  // A warning of the client session `session`, through the rate limit.
  void Warn(std::uint32_t session, const Text& message);

  const wchar_t* name_;
  Text settings_path_;
  LocalMemory descriptor_;
  SECURITY_ATTRIBUTES security_;
  HANDLE stop_ = nullptr;
  // Set when an instance fails: every instance stops, and Serve throws.
  Handle failed_;
  std::mutex mutex_;  // guards what follows
  std::vector<std::unique_ptr<Slot>> slots_;  // only grows while serving
  std::size_t listening_ = 0;
  bool stopping_ = false;
  bool growth_failed_ = false;
  std::exception_ptr failure_;
  ConnectionLimits limits_;
  WarningLimiter warnings_;
};

// The settings-file bytes of the file at `path`, read with the service's
// own rights; throws Exception for anything but a regular file of at most
// 1 MiB. The caller wipes them.
Text ReadSettings(const Text& path);

}  // namespace morvane::service
