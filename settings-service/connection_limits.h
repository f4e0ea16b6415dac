#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace morvane::service {

// Which connections the service keeps when callers open more than their
// share of its pipe instances. A caller is a client session (Windows tells
// it at connect time, before anything is read); each holds at most
// `per_session` connections at once, so one user's connections can't starve
// another's. At that cap a new connection pushes out one that has sent
// nothing yet, the oldest of the process holding the most of the session's
// connections, if that process holds more than the newcomer's: so a process
// that floods the service loses its own connections, not another process's
// lookup. Any other newcomer is not admitted (the service lets it wait,
// unserved, and asks again once it has sent its request).
//
// Plain bookkeeping, no system calls; the caller serialises the calls.
class ConnectionLimits {
 public:
  explicit ConnectionLimits(std::size_t per_session) : per_session_(per_session) {}

  struct Admission {
    bool admitted = false;
    std::optional<std::size_t> pushed_out;  // the slot whose connection is to be closed
  };

  // A connection on the instance `slot` from process `process` of session
  // `session`. A slot pushed out is forgotten at once; its Release is then
  // a no-op.
  Admission Admit(std::size_t slot, std::uint32_t session, std::uint32_t process);
  // The connection on `slot` sent its request: it is no longer pushed out.
  void Requested(std::size_t slot);
  // The connection on `slot` ended.
  void Release(std::size_t slot);

 private:
  struct Held {
    std::uint32_t session;
    std::uint32_t process;
    std::uint64_t order;  // of admission; smaller is older
    bool requested;
  };

  std::size_t per_session_;
  std::uint64_t next_order_ = 0;
  std::map<std::size_t, Held> held_;
};

// Rate-limits the service's warnings per client session, so a client that
// connects in a loop can't flood the event log: the first warning of each
// period is written, with how many were held back since the last one.
class WarningLimiter {
 public:
  explicit WarningLimiter(std::uint64_t period_ms) : period_ms_(period_ms) {}

  // nullopt: hold back this warning of `session` at `now_ms`; else write it,
  // and the value says how many of the session's were held back before it.
  std::optional<std::uint64_t> Pass(std::uint32_t session, std::uint64_t now_ms);

 private:
  struct Window {
    std::uint64_t written_ms;
    std::uint64_t held_back;
  };

  std::uint64_t period_ms_;
  std::map<std::uint32_t, Window> sessions_;
};

}  // namespace morvane::service
