// morvane-connect: starts the VPN client as root for an ordinary user, who
// may run this one program through sudo (see docs and the sudoers example).
// It takes exactly SITE and USER and the password on standard input, looks
// the site up in the administrator's table, and runs the client with fixed
// options only: nothing a caller gives becomes an option, a file or a
// program of the client's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "connect/connect_paths.h"
#include "launcher/auth_log.h"
#include "launcher/io_posix.h"

namespace {

using morvane::connect::Refused;

constexpr int kRefusedStatus = 2;
constexpr int kNoClientStatus = 127;

// Up to one line of standard input, read a byte at a time so that nothing
// after the line end is taken from whoever shares the input.
std::string ReadPasswordInput() {
  std::string input;
  char c = 0;
  while (input.size() <= morvane::connect::kMaxPasswordLength) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw Refused(std::string("the password can't be read from standard input: ") + std::strerror(errno) + ".");
    if (n == 0 || c == '\n') break;
    input += c;
  }
  return input;
}

// A caller may start this with standard descriptors closed; the pipe for the
// password must not take their numbers.
void OpenStandardDescriptors() {
  if (!morvane::OpenStandardDescriptors()) throw Refused("standard input, output and error must be open.");
}

int Run(int argc, char** argv) {
  OpenStandardDescriptors();
  if (getuid() != 0 || geteuid() != 0) {
    throw Refused("it must run as root: start it with 'sudo -n " + std::string(MORVANE_CONNECT_PATH) +
                  " SITE USER', which your administrator enables (the sudoers example in "
                  "/usr/share/doc/morvane/examples/linux/).");
  }
  if (argc != 3) {
    throw Refused("it takes exactly two arguments, SITE and USER, and the password on standard input (usage: " +
                  std::string(MORVANE_CONNECT_PATH) + " SITE USER <<<PASSWORD).");
  }
  const std::string site_name = argv[1];
  const std::string user = argv[2];
  morvane::connect::CheckSiteName(site_name);
  morvane::connect::CheckUserName(user);

  const std::string table_path = MORVANE_SITE_TABLE;
  const std::vector<morvane::connect::Site> sites = morvane::connect::ParseSiteTable(
      morvane::connect::ReadTrustedFile(table_path, 0, morvane::connect::kMaxTableSize), table_path);
  const morvane::connect::Site& site = morvane::connect::FindSite(sites, site_name, table_path);
  if (!site.ca_file.empty()) morvane::connect::CheckTrustedFile(site.ca_file, 0);

  const std::string client = MORVANE_VPN_CLIENT;
  if (access(client.c_str(), X_OK) != 0) {
    std::cerr << "morvane-connect: the VPN client, " << client
              << ", is not installed on this computer. Ask your administrator to install it "
                 "(on Debian: apt-get install openconnect).\n";
    return kNoClientStatus;
  }
  morvane::connect::CheckTrustedFile(client, 0);

  std::string input = ReadPasswordInput();
  std::string password = morvane::connect::PasswordLine(input);
  morvane::WipeText(input);

  // The client reads the password from a pipe that holds it and then ends,
  // so a failed login finds end-of-input instead of waiting on the
  // terminal. The pipe's buffer takes the whole line before any reader runs.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw Refused(std::string("no pipe for the password: ") + std::strerror(errno));
  morvane::FileDescriptor read_end(ends[0]);
  morvane::FileDescriptor write_end(ends[1]);
  password += '\n';
  const int written = morvane::WriteAll(write_end.get(), password);
  morvane::WipeText(password);
  if (written != 0 || write_end.Close() != 0) throw Refused("the password can't be handed to the client.");
  if (dup2(read_end.get(), STDIN_FILENO) < 0) throw Refused(std::string("dup2: ") + std::strerror(errno));

  const std::vector<std::string> args = morvane::connect::ClientArguments(client, site, user);
  std::vector<char*> argv_out;
  for (const std::string& arg : args) argv_out.push_back(const_cast<char*>(arg.c_str()));
  argv_out.push_back(nullptr);
  // The client and the routing script it runs as root get no variable of the
  // caller's: a library path, a locale or a TLS setting could change them.
  char path_variable[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char lang_variable[] = "LANG=C.UTF-8";
  char* env[] = {path_variable, lang_variable, nullptr};
  morvane::LogNotice("starting " + client + " for the site " + site.name + " (" + site.url + ") as the VPN user " +
                     user);
  std::cout << "morvane-connect: connecting to " << site.name << " (" << site.url << ") as " << user << "\n"
            << std::flush;
  // Nor its folder, file mode mask or any descriptor beyond the standard
  // three (root may call this directly, without sudo's clean-up).
  if (chdir("/") != 0) throw Refused(std::string("chdir /: ") + std::strerror(errno));
  umask(022);
  close_range(3, ~0U, 0);
  execve(client.c_str(), argv_out.data(), env);
  throw Refused("the VPN client " + client + " can't be started: " + std::strerror(errno) + ".");
}

}  // namespace

int main(int argc, char** argv) {
  // SITE and USER may be shown; a third argument may be a password.
  morvane::OpenAuthLog("morvane-connect", argc, argv, 2);
  try {
    return Run(argc, argv);
  } catch (const Refused& refused) {
    morvane::LogRefusal(refused.what());
    std::cerr << "morvane-connect: " << refused.what() << "\n";
    return kRefusedStatus;
  }
}
