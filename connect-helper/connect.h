#pragma once

// The rules of morvane-connect, the connect helper a site lets ordinary users
// run as root through one sudo rule: which password it takes and what it
// starts. The site table, the names it takes and the files it trusts are
// the trusted base's (core/trusted/site_table.h, trusted_file_posix.h), as
// `check` reads them too. main.cpp only ties them to the system.

#include <string>
#include <string_view>
#include <vector>

#include "core/trusted/limits.h"
#include "core/trusted/refusal.h"
#include "core/trusted/site_table.h"

namespace morvane::connect {

// Exit statuses: a refusal (a Refusal carries one of these), and a client
// that is not installed.
inline constexpr int kRefusedStatus = 2;
inline constexpr int kNoClientStatus = 127;

// Why a password longer than kMaxPasswordBytes is refused, in the words of
// both helpers, the Linux one's and the Windows one's.
inline Refusal LongPasswordRefusal() {
  return Refusal(kRefusedStatus, "the password is " + PasswordTooLong() +
                                     "; ask your administrator to store a shorter one (morvane-admin set-password).");
}

// The password: the first line of `input` without its line end. Throws
// Refusal when it is longer than kMaxPasswordBytes or holds a NUL byte.
std::string PasswordLine(std::string_view input);

// The client's whole command line: fixed options, the site's certificate
// check, the user and the URL after "--". Never a script, never a password.
std::vector<std::string> ClientArguments(const std::string& client, const Site& site, const std::string& user);

}  // namespace morvane::connect
