#include "connect-helper/client_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "connect-helper/connect.h"

namespace morvane::connect {
namespace {

std::string Errno() { return std::strerror(errno); }

// The signals the helper waits for; SIGHUP is also what it gets when its
// caller (sudo) ends, however it ends.
sigset_t Awaited() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&set, signal_number);
  return set;
}

// Every other signal is dropped, not queued: the caller may signal the
// helper (see main.cpp), and a stop from the terminal (Ctrl-Z) must not
// leave the client running without its parent listening.
void IgnoreTheRest(const sigset_t& awaited) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP || sigismember(&awaited, signal_number)) continue;
    sigaction(signal_number, &ignore, nullptr);  // the C library's own numbers refuse; they stay its own
  }
}

[[noreturn]] void StartClient(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                              int password_fd, pid_t helper) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The caller's terminal stays the client's output, never its controlling
  // terminal: no job control of the caller's stops it, and what the terminal
  // sends is the helper's to hand on.
  if (setsid() < 0) throw Refusal(kRefusedStatus, "the VPN client can't get a session of its own: " + Errno() + ".");
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != helper) {
    throw Refusal(kRefusedStatus, "the VPN client can't be tied to the helper: " + Errno() + ".");
  }
  if (dup2(password_fd, STDIN_FILENO) < 0)
    throw Refusal(kRefusedStatus, "the password can't be handed to the client: " + Errno() + ".");
  close_range(3, ~0U, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> variables;
  for (const std::string& variable : env) variables.push_back(const_cast<char*>(variable.c_str()));
  variables.push_back(nullptr);
  execve(args[0], args.data(), variables.data());
  throw Refusal(kRefusedStatus, "the VPN client " + argv[0] + " can't be started: " + Errno() + ".");
}

int ExitStatus(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

}  // namespace

int RunClient(const std::vector<std::string>& argv, const std::vector<std::string>& env, int password_fd) {
  const sigset_t awaited = Awaited();
  if (sigprocmask(SIG_BLOCK, &awaited, nullptr) != 0)
    throw Refusal(kRefusedStatus, "the signals can't be blocked: " + Errno() + ".");
  const pid_t helper = getpid();
  const pid_t client = fork();
  if (client < 0) throw Refusal(kRefusedStatus, "the VPN client can't be started: " + Errno() + ".");
  if (client == 0) StartClient(argv, env, password_fd, helper);
  IgnoreTheRest(awaited);

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> asked_to_end;
  while (true) {
    siginfo_t info;
    const struct timespec tick = {1, 0};
    const int signal_number = sigtimedwait(&awaited, &info, asked_to_end ? &tick : nullptr);
    int status = 0;
    const pid_t ended = waitpid(client, &status, WNOHANG);
    if (ended == client) return ExitStatus(status);
    if (ended < 0 && errno != EINTR)
      throw Refusal(kRefusedStatus, "the VPN client can't be waited for: " + Errno() + ".");
    if (signal_number > 0 && signal_number != SIGCHLD) {
      kill(client, signal_number == SIGINT ? SIGINT : SIGTERM);
      if (!asked_to_end) asked_to_end = Clock::now();
    }
    if (asked_to_end && Clock::now() - *asked_to_end >= std::chrono::seconds(kGraceSeconds)) kill(client, SIGKILL);
  }
}

}  // namespace morvane::connect
