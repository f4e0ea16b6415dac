#pragma once

// What both connect helpers read in the VPN client's output on its way to
// the user: the server's refusal of the login. The client answers the
// server's password question with the stored password once; when the server
// refuses it, the client would ask the user for the password, which the user
// does not know (the administrator stores it). The helpers end such a
// session with one message instead.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane::connect {

// The start of the line openconnect prints for the server's refusal of a
// login: the error of the server's next login form, as ocserv and Cisco's
// servers word it ("Login failed."). Only a refusal makes the server send the
// form with an error, so a further question (a one-time code, a challenge)
// never starts with it.
inline constexpr std::string_view kRefusalLine = "Login failed";

class LoginWatch {
 public:
  // The part of `bytes`, the client's next output, that the user is to see:
  // all of it until the refusal's line has ended, and nothing after it (the
  // question for the password that follows).
  std::string_view Pass(std::string_view bytes);

  // Whether the server refused the login.
  bool Refused() const { return refused_; }

  // That the user typed something for the client: after that, a refusal may
  // be of the user's answer rather than of the stored password.
  void NoteAnswer() { answered_ = true; }

  // The helper's message for a refusal of the login for the VPN user `user`.
  std::string RefusalMessage(std::string_view user) const;

 private:
  // Only the start of a line is compared; a longer line is not kept whole.
  static constexpr std::size_t kKeptLength = 64;

  std::string line_;
  bool refused_ = false;
  bool answered_ = false;
};

}  // namespace morvane::connect
