#include "connect-helper/clean_state_posix.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "connect-helper/exit_status.h"

namespace morvane::connect {
namespace {

struct Limit {
  int resource;
  const char* name;    // as /proc/PID/limits names it
  const char* option;  // the shell's ulimit option
  rlim_t floor;        // the kernel's own default: the least the client may run with
};

constexpr rlim_t kNone = 0;
constexpr rlim_t kAll = RLIM_INFINITY;

// Every limit Linux has: any of them, set low by the caller, can stop the
// client or its routing script part-way (a file size cut /etc/resolv.conf
// short), or, set high, let a caller's process use what root's may.
constexpr Limit kLimits[] = {
    {RLIMIT_CPU, "cpu time", "-t", kAll},
    {RLIMIT_FSIZE, "file size", "-f", kAll},
    {RLIMIT_DATA, "data size", "-d", kAll},
    {RLIMIT_STACK, "stack size", "-s", 8 << 20},
    {RLIMIT_RSS, "resident set", "-m", kAll},
    {RLIMIT_NPROC, "processes", "-u", kNone},  // root's processes are never counted against it
    {RLIMIT_NOFILE, "open files", "-n", 1024},
    {RLIMIT_MEMLOCK, "locked memory", "-l", 64 << 10},
    {RLIMIT_AS, "address space", "-v", kAll},
    {RLIMIT_LOCKS, "file locks", "-x", kAll},
    {RLIMIT_SIGPENDING, "pending signals", "-i", kNone},
    {RLIMIT_MSGQUEUE, "msgqueue size", "-q", kNone},
    {RLIMIT_NICE, "nice priority", "-e", kNone},
    {RLIMIT_RTPRIO, "realtime priority", "-r", kNone},
    {RLIMIT_RTTIME, "realtime timeout", "-R", kAll},
};

// The I/O priority "none": the process follows its CPU priority, as every
// process does until someone sets one (linux/ioprio.h's class 0, level 0).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioDefault = 0;

std::string Errno() { return std::strerror(errno); }

[[noreturn]] void CantReset(const std::string& what) {
  throw Refusal(kRefusedStatus, "the " + what + " can't be reset for the VPN client (" + Errno() + ").");
}

std::string Shown(rlim_t value) { return value == RLIM_INFINITY ? "unlimited" : std::to_string(value); }

// Process 1's limit, else, where root may not raise a hard limit (a
// container without CAP_SYS_RESOURCE), the most the caller's hard limit
// allows, when that is at least the kernel's default.
void ResetLimit(const Limit& limit) {
  const auto resource = static_cast<__rlimit_resource>(limit.resource);
  struct rlimit system {};
  if (prlimit(1, resource, nullptr, &system) != 0) {
    CantReset(std::string("limit '") + limit.name + "' (read from process 1)");
  }
  if (setrlimit(resource, &system) == 0) return;
  struct rlimit own {};
  if (errno != EPERM || getrlimit(resource, &own) != 0) CantReset(std::string("limit '") + limit.name + "'");
  own.rlim_cur = std::min(system.rlim_cur, own.rlim_max);
  if (own.rlim_cur < std::min(system.rlim_cur, limit.floor)) {
    const rlim_t least = std::min(system.rlim_cur, limit.floor);
    throw Refusal(
        kRefusedStatus,
        "your hard limit '" + std::string(limit.name) + "' is " + Shown(own.rlim_max) +
            " (as /proc/self/limits counts it), too low for the VPN client, and root may not raise it on this "
            "computer; start the VPN from a session without that limit (ulimit " +
            limit.option + (least == RLIM_INFINITY ? " unlimited" : ": at least " + Shown(least)) + ").");
  }
  if (setrlimit(resource, &own) != 0) CantReset(std::string("limit '") + limit.name + "'");
}

void ResetLimits() {
  for (const Limit& limit : kLimits) ResetLimit(limit);
  const struct rlimit no_core = {0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) CantReset("core file size");
}

void ResetSignals() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  // Numbers the C library keeps for itself refuse a change (EINVAL); they
  // are never the caller's to set either.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) CantReset("signal mask");
}

void ResetPriority() {
  const struct sched_param no_priority {};
  if (sched_setscheduler(0, SCHED_OTHER, &no_priority) != 0) CantReset("scheduling policy");
  if (setpriority(PRIO_PROCESS, 0, 0) != 0) CantReset("nice value");
  if (syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioDefault) != 0) CantReset("I/O priority");
}

}  // namespace

void ResetProcessState() {
  ResetLimits();
  ResetSignals();
  ResetPriority();
}

}  // namespace morvane::connect
