#include "connect-helper/client_process_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "connect-helper/caller_input_posix.h"
#include "connect-helper/client_terminal_posix.h"
#include "connect-helper/exit_status.h"
#include "connect-helper/login_watch.h"
#include "connect-helper/outlet_posix.h"
#include "core/trusted/auth_log.h"
#include "core/trusted/io_posix.h"

namespace morvane::connect {
namespace {

using Clock = std::chrono::steady_clock;

// The user's keys the client's terminal has not taken yet: far more than an
// answer, far less than the terminal's own line. Beyond it the helper stops
// reading the caller's input, which keeps the rest (an endless pipe costs
// nothing).
constexpr std::size_t kKeysBound = 1024;
// How long the rest of the output may take once the client has ended: its
// routing script's last lines, and the caller's reading them.
constexpr std::chrono::milliseconds kLastOutputPatience{2000};
// How often the loop looks at what no descriptor tells it: the caller's
// output gone, the grace period over.
constexpr int kTickMilliseconds = 250;
// The client prints its question, then turns its terminal's echo off for a
// hidden answer: keys typed ahead wait this long after the question for it.
constexpr std::chrono::milliseconds kEchoSettles{100};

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
// helper (see main.cpp), a stop from the terminal (Ctrl-Z) must not leave
// the client running without its parent listening, and a caller's closed
// pipe must reach the helper as EPIPE, not as SIGPIPE.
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
                              int terminal, pid_t helper) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // No terminal of the caller's is the client's controlling terminal, and
  // its own is not either: no job control stops it, and a hangup reaches it
  // only as the helper's SIGTERM.
  if (setsid() < 0) throw Refusal(kRefusedStatus, "the VPN client can't get a session of its own: " + Errno() + ".");
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != helper) {
    throw Refusal(kRefusedStatus, "the VPN client can't be tied to the helper: " + Errno() + ".");
  }
  for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (dup2(terminal, standard) < 0)
      throw Refusal(kRefusedStatus, "the VPN client can't be given its terminal: " + Errno() + ".");
  }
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

// One session: the client's output to the caller, the caller's keys to the
// client, the signals handed on, until the client has ended.
class Session {
 public:
  Session(pid_t client, ClientTerminal& terminal, const CallerInput& input, int signals)
      : client_(client), terminal_(terminal), input_(input.fd()), signals_(signals), out_(STDOUT_FILENO) {
    if (input_ < 0) EndInput();
  }

  // Relays until the client has ended; returns its wait status.
  int Run() {
    while (!ended_) {
      const bool keys_wait = !keys_.empty() && !KeysWelcome();
      const bool keys_go = (!keys_.empty() && !keys_wait) || (keys_.empty() && end_of_input_due_);
      pollfd fds[3] = {{signals_, POLLIN, 0},
                       {master_open_ ? terminal_.master() : -1, static_cast<short>(POLLIN | (keys_go ? POLLOUT : 0)), 0},
                       {keys_.size() < kKeysBound ? input_ : -1, POLLIN, 0}};
      if (poll(fds, 3, keys_wait ? 10 : kTickMilliseconds) < 0 && errno != EINTR) {
        throw Refusal(kRefusedStatus, "the VPN client's terminal can't be watched: " + Errno() + ".");
      }
      if (fds[0].revents != 0) TakeSignals();
      if (fds[1].revents & POLLOUT) PassKeys();
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) PassOutput();
      if (fds[2].revents != 0) TakeKeys();
      if (out_.Gone()) AskToEnd(SIGTERM);
      if (asked_to_end_ && Clock::now() - *asked_to_end_ >= std::chrono::seconds(kGraceSeconds)) {
        kill(client_, SIGKILL);
      }
      Reap();
    }
    // The client's last words and its routing script's, until nobody holds
    // its terminal any more (or the patience is over).
    const Clock::time_point give_up = Clock::now() + kLastOutputPatience;
    while (master_open_ && Clock::now() < give_up) {
      pollfd fd = {terminal_.master(), POLLIN, 0};
      poll(&fd, 1, kTickMilliseconds);
      PassOutput();
    }
    out_.Flush(std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()));
    return status_;
  }

  const LoginWatch& watch() const { return watch_; }

 private:
  // Once: openconnect's wait for its routing script fails when a second
  // signal comes while the script runs, and the script's undoing of the
  // routes and /etc/resolv.conf is cut short. A client that does not end
  // is killed when the grace period is over.
  void AskToEnd(int signal_number) {
    if (asked_to_end_) return;
    kill(client_, signal_number);
    asked_to_end_ = Clock::now();
  }

  void TakeSignals() {
    signalfd_siginfo info{};
    while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int signal_number = static_cast<int>(info.ssi_signo);
      if (signal_number != SIGCHLD) AskToEnd(signal_number == SIGINT ? SIGINT : SIGTERM);
    }
  }

  void Reap() {
    int status = 0;
    const pid_t ended = waitpid(client_, &status, WNOHANG);
    if (ended == client_) {
      ended_ = true;
      status_ = status;
    } else if (ended < 0 && errno != EINTR) {
      throw Refusal(kRefusedStatus, "the VPN client can't be waited for: " + Errno() + ".");
    }
  }

  // Whether the user's keys may go to the client now: it shows a question
  // (its output stops within a line) and has had the time to hide the
  // answer. Keys typed before the question wait for it, so that the
  // client's echo setting for that answer covers them.
  bool KeysWelcome() const {
    if (!question_since_) return false;
    struct termios settings {};
    const bool hidden = tcgetattr(terminal_.master(), &settings) == 0 && (settings.c_lflag & ECHO) == 0;
    return hidden || Clock::now() - *question_since_ >= kEchoSettles;
  }

  void PassOutput() {
    char buffer[4096];
    const ssize_t n = read(terminal_.master(), buffer, sizeof buffer);
    if (n > 0) {
      if (buffer[n - 1] == '\n') {
        question_since_.reset();
      } else if (!question_since_) {
        question_since_ = Clock::now();
      }
      const bool refused = watch_.Refused();
      out_.Put(watch_.Pass(std::string_view(buffer, static_cast<std::size_t>(n))));
      if (!refused && watch_.Refused()) {
        // The client would ask the user for the password now: its question
        // finds the end of its input instead of the keys typed so far, and
        // it is asked to end.
        keys_.clear();
        input_ended_ = false;
        EndInput();
        AskToEnd(SIGTERM);
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      master_open_ = false;  // EIO: nobody holds the client's terminal any more
    }
  }

  // One answer a question: keys up to the first line end, the rest waits
  // for the client's next question. The end of the input comes after the
  // last key, at once: it is never echoed.
  void PassKeys() {
    if (keys_.empty()) {
      const char end = terminal_.end_of_input();
      if (end_of_input_due_ && write(terminal_.master(), &end, 1) == 1) end_of_input_due_ = false;
      return;
    }
    const std::size_t line_end = keys_.find_first_of("\n\r");
    const std::size_t size = line_end == std::string::npos ? keys_.size() : line_end + 1;
    const ssize_t n = write(terminal_.master(), keys_.data(), size);
    if (n <= 0) return;
    watch_.NoteAnswer();
    if (static_cast<std::size_t>(n) == line_end + 1) question_since_.reset();
    keys_.erase(0, static_cast<std::size_t>(n));
  }

  void TakeKeys() {
    char buffer[256];
    const ssize_t n = read(input_, buffer, std::min(sizeof buffer, kKeysBound - keys_.size()));
    if (n > 0) {
      if (!input_ended_) keys_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      input_ = -1;  // poll skips it from now on
      EndInput();
    }
  }

  void EndInput() {
    if (input_ended_) return;
    input_ended_ = true;
    end_of_input_due_ = true;
  }

  const pid_t client_;
  ClientTerminal& terminal_;
  int input_;
  const int signals_;
  Outlet out_;
  LoginWatch watch_;
  std::string keys_;
  bool input_ended_ = false;
  bool end_of_input_due_ = false;
  std::optional<Clock::time_point> question_since_;  // the client's output stops within a line
  bool master_open_ = true;
  bool ended_ = false;
  int status_ = 0;
  std::optional<Clock::time_point> asked_to_end_;
};

}  // namespace

int RunClient(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& user,
              ClientTerminal& terminal, const CallerInput& input) {
  const sigset_t awaited = Awaited();
  if (sigprocmask(SIG_BLOCK, &awaited, nullptr) != 0)
    throw Refusal(kRefusedStatus, "the signals can't be blocked: " + Errno() + ".");
  const FileDescriptor signals(signalfd(-1, &awaited, SFD_NONBLOCK | SFD_CLOEXEC));
  if (signals.get() < 0) throw Refusal(kRefusedStatus, "the signals can't be waited for: " + Errno() + ".");
  const pid_t helper = getpid();
  const pid_t client = fork();
  if (client < 0) throw Refusal(kRefusedStatus, "the VPN client can't be started: " + Errno() + ".");
  if (client == 0) StartClient(argv, env, terminal.far_end(), helper);
  IgnoreTheRest(awaited);
  terminal.CloseFarEnd();

  Session session(client, terminal, input, signals.get());
  const int status = session.Run();
  if (session.watch().Refused()) {
    const std::string message = session.watch().RefusalMessage(user);
    LogNotice(message);
    Outlet error(STDERR_FILENO);
    error.Put("morvane-connect: " + message + "\n");
    error.Flush(kLastOutputPatience);
  }
  return ExitStatus(status);
}

}  // namespace morvane::connect
