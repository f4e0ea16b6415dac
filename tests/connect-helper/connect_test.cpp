/*
 * Checks how the connect helper turns its input into what the VPN client receives, and how it
 * refuses what it can't use. The password and argument tests call the functions in-process, while
 * the last test runs the built helper through a shell and reads its exit status and output.
 */
#include "connect-helper/client_arguments_posix.h"
#include "connect-helper/exit_status.h"
#include "connect-helper/password_line_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace morvane::connect {
namespace {

// The message of the Refusal `action` throws, or "" when it throws none.
// Every refusal of these ends the helper with the refusal's status.
template <typename Action>
std::string RefusalOf(Action action) {
  try {
    action();
  } catch (const Refusal& refused) {
    EXPECT_EQ(refused.Status(), kRefusedStatus) << refused.what();
    return refused.what();
  }
  // No expected refusal text is empty, so an action that wrongly succeeds fails the comparison.
  return "";
}

TEST(ConnectPassword, OneLineOfBoundedLength) {
  EXPECT_EQ(PasswordLine("it's \"a\" $HOME \\n %s pass\nnext line"), "it's \"a\" $HOME \\n %s pass");
  EXPECT_EQ(PasswordLine(""), "");
  // The most the Windows client takes whole, for both clients.
  EXPECT_EQ(PasswordLine(std::string(1022, 'p')), std::string(1022, 'p'));
  EXPECT_EQ(RefusalOf([] { PasswordLine(std::string(1023, 'p')); }),
            "the password is longer than the 1022 bytes the VPN client takes; ask your administrator to store a "
            "shorter one (morvane-admin set-password).");
  // The length 3 keeps the NUL and the "b"; from the bare literal the string would end at the NUL
  // and be just "a".
  EXPECT_EQ(RefusalOf([] { PasswordLine(std::string("a\0b", 3)); }), "the password is refused: it holds a NUL byte.");
}

TEST(ConnectClient, FixedOptionsThenTheSiteAfterTheEndOfOptions) {
  Site site{"office", "https://vpn.example.com/", "pin-sha256:AbC=", "/etc/morvane/ca.pem", false, 1};
  EXPECT_EQ(ClientArguments("/usr/sbin/openconnect", site, "jdoe"),
            (std::vector<std::string>{"/usr/sbin/openconnect", "--non-inter", "--passwd-on-stdin", "--user=jdoe",
                                      "--servercert=pin-sha256:AbC=", "--cafile=/etc/morvane/ca.pem", "--no-dtls", "--",
                                      "https://vpn.example.com/"}));
  // Empty third and fourth fields drop --servercert and --cafile, and true instead of false drops
  // --no-dtls; the "--" stays.
  site = Site{"lab", "https://10.0.0.1/", "", "", true, 2};
  EXPECT_EQ(ClientArguments("oc", site, "a"), (std::vector<std::string>{"oc", "--non-inter", "--passwd-on-stdin",
                                                                        "--user=a", "--", "https://10.0.0.1/"}));
}

TEST(ConnectProgram, AnOrdinaryUserRunningItDirectlyIsToldToUseSudo) {
  if (getuid() == 0) GTEST_SKIP() << "runs as root here; the tunnel stage tests the helper as root";
  // popen captures standard output alone, so 2>&1 brings in the error text, and /dev/null keeps
  // the helper from waiting for input.
  const std::string command = std::string(MORVANE_CONNECT_BINARY) + " office jdoe </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // rfind from position 0 matches at the very start or not at all, so nothing may be printed
  // before this message.
  EXPECT_EQ(output.rfind("morvane-connect: it must run as root: start it with 'sudo -n ", 0), 0u) << output;
}

}  // namespace
}  // namespace morvane::connect
