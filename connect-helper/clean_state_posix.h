#pragma once

// The process state the connect helper and the VPN client run in, whoever
// calls: sudo hands on the caller's limits, ignored and blocked signals, nice
// value and scheduling, and a client run in them can fail half-way through
// rewriting the system's files as root.

namespace morvane::connect {

// Sets every resource limit to that of process 1 (the limits the system's
// own services start from, which no ordinary account can change; where root
// may not raise a hard limit, the caller's hard limit when it is at least the
// kernel's default), the core size to 0 (the helper and the client hold a
// password), every signal to its default disposition, the signal mask
// empty, the nice value, I/O priority and scheduling policy to the defaults.
// Throws Refusal naming what can't be reset: a limit by its name, the
// caller's value and the ulimit option that raises it.
void ResetProcessState();

}  // namespace morvane::connect
