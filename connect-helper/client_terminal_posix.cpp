#include "connect-helper/client_terminal_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "connect-helper/exit_status.h"

namespace morvane::connect {
namespace {

std::string Errno() { return std::strerror(errno); }

[[noreturn]] void NoTerminal(const std::string& what) {
  throw Refusal(kRefusedStatus, "no terminal for the VPN client (" + what + ": " + Errno() + ").");
}

// The settings of the password's line: every byte as it is, none echoed.
struct termios Raw(struct termios settings) {
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IUCLC | IMAXBEL);
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

ClientTerminal::ClientTerminal(int like) {
  master_ = FileDescriptor(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master_.get() < 0) NoTerminal("posix_openpt");
  if (unlockpt(master_.get()) != 0) NoTerminal("unlockpt");
  // The far end through the helper's own end, never by its name in /dev/pts.
  far_end_ = FileDescriptor(ioctl(master_.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (far_end_.get() < 0) NoTerminal("TIOCGPTPEER");
  // A new terminal lets its group (tty) write to it: nobody but root may.
  if (fchmod(far_end_.get(), 0600) != 0) NoTerminal("fchmod");
  const int flags = fcntl(master_.get(), F_GETFL);
  if (flags < 0 || fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) NoTerminal("O_NONBLOCK");

  struct termios settings {};
  if (tcgetattr(far_end_.get(), &settings) != 0) NoTerminal("tcgetattr");
  struct termios keys {};
  if (like >= 0 && tcgetattr(like, &keys) == 0) {
    for (int key : {VERASE, VWERASE, VKILL}) settings.c_cc[key] = keys.c_cc[key];
    settings.c_iflag = (settings.c_iflag & ~IUTF8) | (keys.c_iflag & IUTF8);
  }
  settings.c_oflag &= ~OPOST;
  if (tcsetattr(far_end_.get(), TCSANOW, &settings) != 0) NoTerminal("tcsetattr");
  end_of_input_ = static_cast<char>(settings.c_cc[VEOF]);
}

void ClientTerminal::HandPassword(std::string_view password) {
  struct termios settings {};
  if (tcgetattr(far_end_.get(), &settings) != 0) NoTerminal("tcgetattr");
  const struct termios raw = Raw(settings);
  if (tcsetattr(far_end_.get(), TCSANOW, &raw) != 0) NoTerminal("tcsetattr");
  // Two writes, not `password + '\n'`: growing the string would leave a copy
  // of the password in freed memory. The line is far shorter than what the
  // terminal holds unread, so the writes don't wait.
  if (WriteAll(master_.get(), password) != 0 || WriteAll(master_.get(), "\n") != 0) {
    throw Refusal(kRefusedStatus, "the password can't be handed to the client: " + Errno() + ".");
  }
  // The terminal echoes (or not) as it takes the bytes in, a moment after
  // the write: echo comes back on only once all of the line is in.
  const int line = static_cast<int>(password.size()) + 1;
  int taken = 0;
  for (int tries = 0; tries < 1000 && taken < line; ++tries) {
    if (ioctl(far_end_.get(), FIONREAD, &taken) != 0) NoTerminal("FIONREAD");
    if (taken < line) usleep(1000);
  }
  if (taken != line) {
    throw Refusal(kRefusedStatus, "the password can't be handed to the client: its terminal took " +
                                      std::to_string(taken) + " of " + std::to_string(line) + " bytes.");
  }
  // Back to lines: what the terminal holds becomes one line, the password's.
  if (tcsetattr(far_end_.get(), TCSANOW, &settings) != 0) NoTerminal("tcsetattr");
}

}  // namespace morvane::connect
