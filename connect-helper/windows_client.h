#pragma once

// The rules of morvane-connect.exe, the Windows connect helper the logon
// script hands itself to: where the script keeps the site, the user and the
// password, and the client's command line. The script's data lines are never
// run by cmd, so no byte of them is expanded, unquoted or converted on the way.
// windows_main.cpp only ties these to the system.

#include <string>
#include <string_view>

#include "connect-helper/exit_status.h"

namespace morvane::connect {

// What the logon script carries for the helper, bytes of the ANSI code page.
struct LogonData {
  std::string site;
  std::string user;
  std::string password;
};

// The line of the script that holds the site alone (the template's %0:s).
inline constexpr int kSiteLine = 2;
// The line that holds the user, a '|' and the password (%1:s|%0:s). Windows
// account names can't hold a '|', so the first one ends the user, and the
// password is the whole rest of the line, whatever it holds.
inline constexpr int kUserPasswordLine = 4;

// The most the helper reads of a script: its first four lines are far
// shorter (a settings value is at most 2047 bytes).
inline constexpr std::size_t kMaxScriptHead = 1 << 20;

// The site, user and password of the script `bytes` (lines end with LF or CR
// LF). Throws Refusal when a line is missing, the site or the user is empty
// or holds a control character, line 4 has no '|', or the password is
// longer than kMaxPasswordBytes (LongPasswordRefusal). An empty password is
// returned as it is: the caller tells the user that none is stored.
LogonData ParseLogonData(std::string_view bytes);

// Whether `bytes` hold the script's first four lines, so that the rest need
// not be read.
bool HasDataLines(std::string_view bytes);

// `argument` as one argument of a Windows command line, quoted so that the C
// run time's and CommandLineToArgvW's rules give it back unchanged (spaces,
// quotes and backslashes before a quote).
std::string QuoteArgument(std::string_view argument);

// The client's whole command line: the client's path, fixed options, the user
// and the site after "--". Never the password: that goes to standard input.
std::string ClientCommandLine(std::string_view client, const LogonData& data);

}  // namespace morvane::connect
