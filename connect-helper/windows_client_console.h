#pragma once

// The VPN client's standard input, output and error on Windows: pipes the
// connect helper made, never the console's own handles, so the helper
// decides what reaches the client and reads all the client says. The client
// still shares the console, and with it Ctrl+C and the console's closing,
// which it answers by logging off.

#include <windows.h>

#include <string>
#include <string_view>

namespace morvane::connect {

// How the client's session ended.
struct ClientEnd {
  DWORD code = 1;        // the client's exit code
  bool refused = false;  // the server refused the login (login_watch.h)
  std::string message;   // then the helper's message for the user
};

// Starts `client` (`shown_client` in messages) with `command_line`, its
// standard input a pipe holding `password_line` (wiped here once written)
// and then each line the user types in the console, which is never echoed
// (the client can't hide an answer it can't see typed), its output and error
// a pipe the helper copies to its own standard output until the client and
// what it started have closed it. When the server refuses the login, the
// rest of the client's output is held back and its input ends. Waits for the
// client. Throws Refusal when the client can't be started.
ClientEnd RunClientOnPipes(const std::wstring& client, const std::string& shown_client, std::wstring command_line,
                           std::string& password_line, std::string_view user);

}  // namespace morvane::connect
