// morvane-connect: starts the VPN client as root for an ordinary user, who
// may run this one program through sudo (see docs and the sudoers example).
// It takes exactly SITE and USER and the password on standard input, looks
// the site up in the administrator's table, and runs the client with fixed
// options only: nothing a caller gives becomes an option, a file or a
// program of the client's, and nothing of the caller's process state (see
// clean_state.h) reaches the client, which it runs as its child, on a
// terminal of the helper's, until the caller's session ends
// (client_process.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "connect-helper/caller_input_posix.h"
#include "connect-helper/clean_state_posix.h"
#include "connect-helper/client_arguments_posix.h"
#include "connect-helper/client_process_posix.h"
#include "connect-helper/client_terminal_posix.h"
#include "connect-helper/connect_paths.h"
#include "connect-helper/exit_status.h"
#include "connect-helper/password_line_posix.h"
#include "core/trusted/auth_log.h"
#include "core/trusted/exception.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/limits.h"
#include "core/trusted/site_table.h"
#include "core/trusted/trusted_file_posix.h"

namespace {

using morvane::Refusal;
using morvane::connect::kRefusedStatus;

// Up to one line of standard input, and nothing after its end: the rest is
// whoever shares the input's.
std::string ReadPasswordInput() {
  const std::string how =
      std::string("; it reads the password from standard input, as in: printf '%s\\n' PASSWORD | sudo -n ") +
      MORVANE_CONNECT_PATH + " SITE USER";
  std::string input;
  const int error = morvane::ReadLine(STDIN_FILENO, morvane::kMaxPasswordBytes, input);
  // What stands for a closed standard input (/dev/null, or a descriptor not
  // open for reading) means there is no password. A line too long is
  // PasswordLine's to refuse.
  if (error == ENODATA || error == EBADF) {
    throw Refusal(kRefusedStatus,
                  "no password came: standard input is closed, empty or not open for reading" + how + ".");
  }
  if (error != 0 && error != EFBIG) {
    throw Refusal(kRefusedStatus,
                  "the password can't be read from standard input: " + std::string(std::strerror(error)) + how + ".");
  }
  return input;
}

// The account that ran sudo, as sudo tells it: it may signal the helper (so
// end its own tunnel, whatever became of its sudo), never trace it or read
// its memory, which take all of a process's user ids. Nothing when the
// helper was not started by sudo for an ordinary account.
std::optional<uid_t> Caller() {
  const char* value = std::getenv("SUDO_UID");
  if (value == nullptr || *value < '1' || *value > '9' || std::strlen(value) > 10) return std::nullopt;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
  }
  // (uid_t)-1 is no account: setresuid would read it as "leave unchanged".
  const unsigned long long uid = std::strtoull(value, nullptr, 10);
  if (uid >= static_cast<uid_t>(-1)) return std::nullopt;
  return static_cast<uid_t>(uid);
}

// The helper's caller (sudo) ending, however it ends, reaches the helper as
// SIGHUP, which it hands on to the client as a caller's hang-up.
void FollowCaller() {
  const pid_t caller = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGHUP) != 0)
    throw Refusal(kRefusedStatus, std::string("prctl: ") + std::strerror(errno) + ".");
  if (getppid() != caller) throw Refusal(kRefusedStatus, "its caller ended before the VPN client could start.");
}

int Run(int argc, char** argv) {
  if (getuid() != 0 || geteuid() != 0) {
    throw Refusal(kRefusedStatus, "it must run as root: start it with 'sudo -n " + std::string(MORVANE_CONNECT_PATH) +
                                      " SITE USER', which your administrator enables (the sudoers example in "
                                      "/usr/share/doc/morvane/examples/linux/).");
  }
  // Before anything that a low limit or an ignored signal could cut short.
  morvane::connect::ResetProcessState();
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A caller may start this with standard descriptors closed; the pipe for
  // the password must not take their numbers.
  if (!morvane::OpenStandardDescriptors())
    throw Refusal(kRefusedStatus, "standard input, output and error can't be opened.");
  if (const std::optional<uid_t> caller = Caller()) {
    if (setresuid(0, 0, *caller) != 0)
      throw Refusal(kRefusedStatus, std::string("setresuid: ") + std::strerror(errno) + ".");
  }
  FollowCaller();
  if (argc != 3) {
    throw Refusal(kRefusedStatus,
                  "it takes exactly two arguments, SITE and USER, and the password on standard input (usage: " +
                      std::string(MORVANE_CONNECT_PATH) + " SITE USER <<<PASSWORD).");
  }
  const std::string site_name = argv[1];
  const std::string user = argv[2];
  morvane::CheckSiteName(site_name);
  morvane::CheckUserName(user);

  // The table and the files it names, judged by the rules `morvane-admin
  // check` reports by (core/trusted/).
  const morvane::Trust root_only{.root_only = true};
  const std::string table_path = MORVANE_SITE_TABLE;
  const std::vector<morvane::Site> sites = morvane::ParseSiteTable(
      morvane::ReadTrustedFile(table_path, root_only, morvane::kMaxTableSize), table_path);
  const morvane::Site* found = morvane::FindSite(sites, site_name);
  if (found == nullptr) {
    throw Refusal(kRefusedStatus, morvane::SiteMissing(site_name, table_path) +
                                      "; ask your administrator to add it, or check the site name (FWsite) in "
                                      "Morvane's settings.");
  }
  const morvane::Site& site = *found;
  if (!site.ca_file.empty()) {
    morvane::OpenTrustedFile(site.ca_file, root_only, morvane::CaFileSetting(site.name, table_path));
  }

  const std::string client = MORVANE_VPN_CLIENT;
  if (access(client.c_str(), X_OK) != 0) {
    throw Refusal(morvane::connect::kNoClientStatus,
                  "the VPN client, " + client +
                      ", is not installed on this computer. Ask your administrator to install it "
                      "(on Debian: apt-get install openconnect).");
  }
  morvane::OpenTrustedFile(client, root_only);

  std::string input = ReadPasswordInput();
  const morvane::WipedOnExit wipe_input(input);
  std::string password = morvane::connect::PasswordLine(input);
  const morvane::WipedOnExit wipe_password(password);
  morvane::WipeText(input);  // now: the guards are for the refusals on the way

  // The client's terminal is the helper's; the user's answers to the
  // client's further questions come from the caller's terminal.
  const morvane::connect::CallerInput answers;
  morvane::connect::ClientTerminal terminal(answers.terminal() ? answers.fd() : -1);
  terminal.HandPassword(password);
  morvane::WipeText(password);  // the helper waits out the whole session

  morvane::LogNotice("starting " + client + " for the site " + site.name + " (" + site.url + ") as the VPN user " +
                     user);
  std::cout << "morvane-connect: connecting to " << site.name << " (" << site.url << ") as " << user << "\n"
            << std::flush;
  // The client and the routing script it runs as root get no variable of the
  // caller's (a library path, a locale or a TLS setting could change them),
  // nor its folder or file mode mask.
  if (chdir("/") != 0) throw Refusal(kRefusedStatus, std::string("chdir /: ") + std::strerror(errno));
  umask(022);
  return morvane::connect::RunClient(morvane::connect::ClientArguments(client, site, user),
                                     {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"}, user, terminal, answers);
}

}  // namespace

int main(int argc, char** argv) {
  // SITE and USER may be shown; a third argument may be a password.
  morvane::OpenAuthLog("morvane-connect", argc, argv, 2);
  try {
    return Run(argc, argv);
  } catch (const Refusal& refusal) {
    return morvane::ReportRefusal(refusal);
  } catch (const morvane::Exception& error) {
    // What the trusted base refuses: a name, the table, a file it names.
    return morvane::ReportRefusal(Refusal(kRefusedStatus, error.Message()));
  }
}
