#include "settings-service/connection_limits.h"

namespace morvane::service {

ConnectionLimits::Admission ConnectionLimits::Admit(std::size_t slot, std::uint32_t session, std::uint32_t process) {
  Admission admission;
  std::size_t in_session = 0;
  std::map<std::uint32_t, std::size_t> per_process;
  for (const auto& [held_slot, held] : held_) {
    if (held.session != session) continue;
    ++in_session;
    ++per_process[held.process];
  }
  if (in_session >= per_session_) {
    // The silent connection to go: of the process holding the most, its
    // oldest; between processes holding as many, the oldest of them all. A
    // process holding no more than the newcomer's keeps its connection:
    // taking it would only move the flood's share to another process.
    const std::size_t newcomers = per_process[process];
    auto victim = held_.end();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      const Held& held = it->second;
      if (held.session != session || held.requested) continue;
      const std::size_t holds = per_process[held.process];
      if (holds <= newcomers) continue;
      if (victim != held_.end()) {
        const std::size_t victims = per_process[victim->second.process];
        if (holds < victims || (holds == victims && held.order > victim->second.order)) continue;
      }
      victim = it;
    }
    if (victim == held_.end()) return admission;
    admission.pushed_out = victim->first;
    held_.erase(victim);
  }
  held_[slot] = Held{session, process, next_order_++, false};
  admission.admitted = true;
  return admission;
}

void ConnectionLimits::Requested(std::size_t slot) {
  auto held = held_.find(slot);
  if (held != held_.end()) held->second.requested = true;
}

void ConnectionLimits::Release(std::size_t slot) { held_.erase(slot); }

std::optional<std::uint64_t> WarningLimiter::Pass(std::uint32_t session, std::uint64_t now_ms) {
  auto window = sessions_.find(session);
  if (window == sessions_.end()) {
    sessions_[session] = Window{now_ms, 0};
    return 0;
  }
  if (now_ms - window->second.written_ms < period_ms_) {
    ++window->second.held_back;
    return std::nullopt;
  }
  const std::uint64_t held_back = window->second.held_back;
  window->second = Window{now_ms, 0};
  return held_back;
}

}  // namespace morvane::service
