#pragma once

// Where the user's answers to the VPN client's questions come from: the
// caller's terminal (standard input when it is one, else the controlling
// terminal: the sample template pipes the password to the helper, and sudo
// gives the helper a terminal of its own), or, without a terminal, the rest
// of standard input after the password's line.

#include <termios.h>

#include <optional>

#include "core/trusted/io_posix.h"

namespace morvane::connect {

class CallerInput {
 public:
  // Finds the input. On a terminal, keys go to the client's terminal one by
  // one from now on, unechoed here: the client's terminal echoes what the
  // client lets it, edits the line and hides what the client asks hidden.
  // Ctrl-C and the other signal keys still signal the helper. The terminal's
  // settings come back when this is destroyed.
  CallerInput();
  ~CallerInput();
  CallerInput(const CallerInput&) = delete;
  CallerInput& operator=(const CallerInput&) = delete;

  // The descriptor to read (-1 when there is none); reads after poll()
  // reported it readable don't wait.
  int fd() const { return fd_; }
  // Whether it is a terminal, whose erase and kill keys the client's
  // terminal takes.
  bool terminal() const { return saved_.has_value(); }

 private:
  int fd_ = -1;
  FileDescriptor owned_;
  std::optional<struct termios> saved_;
};

}  // namespace morvane::connect
