// Runs the logon script the launcher wrote, for the desktop's "open": the
// desktop entry of the logon script's file type starts this in a terminal,
// as "open" on a .cmd file starts a console window on Windows. Anything else
// named logon.cmd, downloaded or found on a share, is refused.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "core/trusted/shown.h"
#include "runner/run_script.h"
#include "runner/script_check.h"

namespace {

int Refuse(const std::string& path, const morvane::Refusal& refusal) {
  // The path and the reason may hold what another account chose (a folder
  // named with escape sequences): shown, never replayed on the terminal.
  std::cerr << "morvane: refusing to run " << morvane::Shown(path) << ": " << morvane::Shown(refusal.what()) << ".\n"
            << "Only the logon script that Morvane writes for you is run.\n";
  // The terminal closes when this ends; leave the message readable there.
  if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
    std::cerr << "Press Enter to close this window." << std::flush;
    std::string line;
    std::getline(std::cin, line);
  }
  return refusal.Status();
}

// The terminal the desktop opened is named after the command it runs; what
// the user waits for there is the VPN. A template may name it more closely.
void NameTerminal() {
  if (isatty(STDOUT_FILENO)) std::cout << "\033]0;Morvane VPN\007" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << (argc > 0 ? argv[0] : "morvane-run-script") << " LOGON-SCRIPT\n";
    return 2;
  }
  const std::string path = argv[1];
  NameTerminal();
  try {
    morvane::ExecLogonScript(morvane::OpenOwnLogonScript(path), path);
  } catch (const morvane::Refusal& refusal) {
    return Refuse(path, refusal);
  }
}
