#pragma once

// The VPN client as the connect helper's child: the helper stays its parent
// for as long as it runs, so the client ends with the caller's session and
// stays the caller's to end. The client's terminal is the helper's
// (client_terminal.h), which the helper relays to and from the caller.

#include <string>
#include <vector>

namespace morvane::connect {

class CallerInput;
class ClientTerminal;

// Starts `argv` (argv[0] the client's path) with environment `env` in a
// session of its own, with `terminal` (which holds the password's line) as
// its standard input, output and error but not as its controlling terminal
// (a hangup of it would make the client leave its server session open), and
// no other descriptor. Then, until the client ends:
// - its output goes to the helper's standard output, through an Outlet, so
//   a caller that stops reading never holds the client up;
// - what the user types (`input`) goes to the client's terminal; when the
//   input ends, so does the client's;
// - SIGINT is handed on as SIGINT (a clean log-off), SIGTERM, SIGHUP and
//   SIGQUIT as SIGTERM, and the caller's output going away (its pipe closed,
//   its terminal gone) counts as a hangup; a client that has not ended
//   kGraceSeconds after the first of them is killed;
// - when the server refuses the login (login_watch.h), the rest of the
//   client's output is held back, its input ends, it is asked to end, and
//   once it has ended the helper says why on standard error, naming `user`.
// The client gets SIGTERM when the helper ends however it ends. Returns the
// helper's exit status: the client's, or 128 plus the signal that ended it.
// Throws Refusal when the client can't be started (in the child, whose
// caller prints it and ends).
int RunClient(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& user,
              ClientTerminal& terminal, const CallerInput& input);

inline constexpr int kGraceSeconds = 20;

}  // namespace morvane::connect
