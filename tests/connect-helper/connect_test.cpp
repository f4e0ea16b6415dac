#include "connect-helper/connect.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "connect-helper/client_process.h"
#include "tests/support/test_support.h"

namespace morvane::connect {
namespace {

using morvane::testing::ReadFileBytes;
using morvane::testing::TempDir;
using morvane::testing::WriteFileBytes;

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
  EXPECT_EQ(RefusalOf([] { PasswordLine(std::string("a\0b", 3)); }), "the password is refused: it holds a NUL byte.");
}

TEST(ConnectClient, FixedOptionsThenTheSiteAfterTheEndOfOptions) {
  Site site{"office", "https://vpn.example.com/", "pin-sha256:AbC=", "/etc/morvane/ca.pem", false, 1};
  EXPECT_EQ(ClientArguments("/usr/sbin/openconnect", site, "jdoe"),
            (std::vector<std::string>{"/usr/sbin/openconnect", "--non-inter", "--passwd-on-stdin", "--user=jdoe",
                                      "--servercert=pin-sha256:AbC=", "--cafile=/etc/morvane/ca.pem", "--no-dtls", "--",
                                      "https://vpn.example.com/"}));
  site = Site{"lab", "https://10.0.0.1/", "", "", true, 2};
  EXPECT_EQ(ClientArguments("oc", site, "a"), (std::vector<std::string>{"oc", "--non-inter", "--passwd-on-stdin",
                                                                        "--user=a", "--", "https://10.0.0.1/"}));
}

// The helper's side of the client: what the client gets when the helper is
// signalled or killed, and what the helper then exits with. The client is a
// shell that notes the signal it gets and ends with 10 plus its number.
TEST(ConnectClientProcess, HandsSignalsOnOnceAndEndsTheClientWithItself) {
  struct Row {
    int sent;      // to the helper
    int received;  // by the client
  } rows[] = {
      {SIGINT, SIGINT},    // Ctrl-C: the client logs off
      {SIGTERM, SIGTERM},  //
      {SIGHUP, SIGTERM},   // the terminal or the caller went: log off, never just drop the line
      {SIGQUIT, SIGTERM},  // no core of a process holding a password
      {SIGKILL, SIGTERM},  // nothing is handed on: the client is tied to the helper's life
  };
  for (const Row& row : rows) {
    TempDir dir;
    const std::string noted = dir / "noted";
    WriteFileBytes(noted, "");
    std::string script;
    for (int noted_signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      const std::string name = sigabbrev_np(noted_signal);
      script +=
          "trap 'echo " + name + " >" + noted + "; exit " + std::to_string(10 + noted_signal) + "' " + name + "; ";
    }
    script += "echo ready >" + noted + "; while :; do sleep 0.05; done";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[1]);
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) _exit(RunClient({"/bin/sh", "-c", script}, {"PATH=/usr/bin:/bin"}, ends[0]));
    close(ends[0]);
    // However the test ends, the helper goes, and the client with it.
    struct Reaper {
      pid_t pid;
      ~Reaper() {
        if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
      }
    } reaper{helper};
    for (int i = 0; i < 200 && ReadFileBytes(noted) != "ready\n"; ++i) usleep(10000);
    ASSERT_EQ(ReadFileBytes(noted), "ready\n") << strsignal(row.sent);
    kill(helper, row.sent);
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    reaper.pid = 0;
    // The shell empties the file before it writes the signal's name: wait past both.
    for (int i = 0; i < 200 && (ReadFileBytes(noted) == "ready\n" || ReadFileBytes(noted).empty()); ++i) {
      usleep(10000);
    }
    EXPECT_EQ(ReadFileBytes(noted), std::string(sigabbrev_np(row.received)) + "\n") << strsignal(row.sent);
    if (row.sent != SIGKILL) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10 + row.received) << strsignal(row.sent);
    }
  }
}

TEST(ConnectProgram, AnOrdinaryUserRunningItDirectlyIsToldToUseSudo) {
  if (getuid() == 0) GTEST_SKIP() << "runs as root here; the tunnel stage tests the helper as root";
  const std::string command = std::string(MORVANE_CONNECT_BINARY) + " office jdoe </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(output.rfind("morvane-connect: it must run as root: start it with 'sudo -n ", 0), 0u) << output;
}

}  // namespace
}  // namespace morvane::connect
