#pragma once

// The VPN client as the connect helper's child: the helper stays its parent
// for as long as it runs, so the client ends with the caller's session and
// stays the caller's to end.

#include <string>
#include <vector>

namespace morvane::connect {

// Starts `argv` (argv[0] the client's path) with environment `env` in a
// session of its own, with no controlling terminal (keyboard signals and
// hangups reach the helper, which hands them on once), descriptor
// `password_fd` as its standard input and no descriptor beyond the standard
// three. Then waits for it: SIGINT is handed on as SIGINT (a clean log-off),
// SIGTERM, SIGHUP and SIGQUIT as SIGTERM; a client that has not ended
// kGraceSeconds after the first of them is killed. The client gets SIGTERM
// when the helper ends however it ends. Returns the helper's exit status: the
// client's, or 128 plus the signal that ended it. Throws Refusal when the
// client can't be started (in the child, whose caller prints it and ends).
int RunClient(const std::vector<std::string>& argv, const std::vector<std::string>& env, int password_fd);

inline constexpr int kGraceSeconds = 20;

}  // namespace morvane::connect
