// The admin tool's terminal on POSIX: termios for echo, signals for cleanup.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/settings.h"
#include "core/trusted/io_posix.h"
#include "admin/console.h"

namespace morvane::admin {

namespace {

constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// What the signal handler needs to give the terminal its echo back; a
// handler can only reach plain static data.
struct termios saved_terminal;
volatile sig_atomic_t terminal_saved = 0;

void RestoreAndReraise(int signal_number) {
  if (terminal_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Echo off for as long as it lives.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
      throw Exception(Text("can't read the terminal's settings: ") + strerror(errno));
    }
    terminal_saved = 1;
    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) {
      sigaction(kCaughtSignals[i], &action, &previous_[i]);
    }
    struct termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the user still sees that Enter was taken
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
      int error = errno;
      Restore();
      throw Exception(Text("can't turn the terminal's echo off: ") + strerror(error));
    }
  }
  ~EchoOff() { Restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  void Restore() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    terminal_saved = 0;
    for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) sigaction(kCaughtSignals[i], &previous_[i], nullptr);
  }

  struct sigaction previous_[std::size(kCaughtSignals)];
};

}  // namespace

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

Text ReadHiddenLine(std::string_view prompt) {
  // Echo goes off before the prompt shows, so nothing typed after it is seen
  // or flushed away.
  EchoOff echo_off;
  ssize_t ignored = write(STDERR_FILENO, prompt.data(), prompt.size());
  (void)ignored;
  Text line;
  // No password longer than the VPN client takes (and its CR, from a
  // terminal that sends one).
  const int error = ReadLine(STDIN_FILENO, kMaxPasswordBytes + 1, line);
  if (error == EFBIG) {
    WipeText(line);
    throw Exception("the password is " + PasswordTooLong() + "; nothing was changed");
  }
  if (error != 0 && error != ENODATA) throw Exception(Text("can't read the terminal: ") + strerror(error));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ShowAnsiTextOnConsole() {}

void UseBinaryStdout() {}

}  // namespace morvane::admin
