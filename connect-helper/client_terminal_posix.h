#pragma once

// The VPN client's terminal: a pseudo-terminal of the helper's making whose
// far end is the client's standard input, output and error. The client never
// holds a descriptor of the caller's: the helper relays between this
// terminal and the caller's (client_process.h), so a caller that stops
// reading, closes its end or goes away can neither block the client nor end
// it with SIGPIPE, and a helper that dies leaves the client a terminal whose
// writes fail (EIO) instead of blocking.

#include <string_view>

#include "core/trusted/io_posix.h"

struct termios;

namespace morvane::connect {

class ClientTerminal {
 public:
  // Opens a new terminal that only root may open, with the settings a new
  // terminal has, the erase and kill keys and UTF-8 input of the terminal
  // `like` (-1 or a descriptor that is no terminal: none), and the client's
  // output passed on unchanged (the caller's terminal turns line ends into
  // its own). Throws Refusal when no terminal can be had.
  explicit ClientTerminal(int like);

  // Puts `password` and a line end in the terminal as the first line the
  // client reads: never echoed, and byte for byte (no byte of it erases,
  // ends the input or signals anything). Echo and line editing are on again
  // when it returns. Throws Refusal when the terminal has not taken the line
  // within a second.
  void HandPassword(std::string_view password);

  // The helper's end, non-blocking.
  int master() const { return master_.get(); }
  // The client's end: standard input, output and error of the client.
  int far_end() const { return far_end_.get(); }
  // The helper keeps no client's end once the client has it, so that the
  // helper reads the end of the output when the client and its children end.
  void CloseFarEnd() { far_end_.Close(); }

  // The key that ends the client's input, written as the client's next
  // key: its read at the start of a line returns end-of-input, so a question
  // nobody is to answer fails at once.
  char end_of_input() const { return end_of_input_; }

 private:
  FileDescriptor master_;
  FileDescriptor far_end_;
  char end_of_input_ = 0;
};

}  // namespace morvane::connect
