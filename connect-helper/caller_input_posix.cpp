#include "connect-helper/caller_input_posix.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace morvane::connect {

CallerInput::CallerInput() {
  if (isatty(STDIN_FILENO)) {
    fd_ = STDIN_FILENO;
  } else {
    // The caller's own terminal, through a description of the helper's own
    // (non-blocking without changing the caller's).
    owned_ = FileDescriptor(open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    fd_ = owned_.get();
    if (fd_ < 0 && fcntl(STDIN_FILENO, F_GETFL) >= 0) fd_ = STDIN_FILENO;
  }
  struct termios settings {};
  if (fd_ < 0 || !isatty(fd_) || tcgetattr(fd_, &settings) != 0) return;
  saved_ = settings;
  settings.c_lflag &= ~(ICANON | ECHO | ECHONL);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &settings);
}

CallerInput::~CallerInput() {
  if (saved_) tcsetattr(fd_, TCSANOW, &*saved_);
}

}  // namespace morvane::connect
