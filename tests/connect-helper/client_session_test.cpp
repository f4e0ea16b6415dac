// The connect helper's side of the VPN client's session (client_process.h,
// client_terminal.h, caller_input.h): a helper process of the test's making,
// in a session of its own like one started without a terminal, hands the
// password to a client that is a shell script and relays its terminal to
// pipes the test holds as the caller would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "connect-helper/caller_input_posix.h"
#include "connect-helper/client_process_posix.h"
#include "connect-helper/client_terminal_posix.h"
#include "connect-helper/exit_status.h"
#include "core/trusted/io_posix.h"
#include "tests/support/test_support.h"

namespace morvane::connect {
namespace {

using morvane::testing::ReadFileBytes;
using morvane::testing::TempDir;
using morvane::testing::WriteFileBytes;

// What the caller does with the helper's standard output.
enum class Output { kRead, kStalled, kClosed };

// A helper process and the caller's ends of its standard output and error.
class Helper {
 public:
  // Starts the helper: `input` is all its standard input holds (the rest
  // after the password, which the helper got before), the client is
  // `/bin/sh -c script` for the VPN user "jdoe".
  Helper(const std::string& script, const std::string& password, const std::string& input, Output output) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    EXPECT_EQ(WriteAll(in[1], input), 0);
    close(in[1]);
    if (output == Output::kStalled) {
      // The caller's pipe is full before the client says a word.
      fcntl(out[1], F_SETFL, O_NONBLOCK);
      const std::string block(4096, 'x');
      while (write(out[1], block.data(), block.size()) > 0) {
      }
      fcntl(out[1], F_SETFL, 0);
    }
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      close_range(3, ~0U, 0);  // the caller's ends are the caller's alone
      try {
        const CallerInput answers;
        ClientTerminal terminal(-1);
        terminal.HandPassword(password);
        _exit(RunClient({"/bin/sh", "-c", script}, {"PATH=/usr/bin:/bin"}, "jdoe", terminal, answers));
      } catch (const Refusal& refusal) {
        std::fprintf(stderr, "refused: %s\n", refusal.what());
        _exit(99);
      }
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    out_ = FileDescriptor(out[0]);
    err_ = FileDescriptor(err[0]);
    if (output == Output::kClosed) out_.Close();
  }
  ~Helper() {
    if (pid_ > 0 && kill(pid_, SIGKILL) == 0) waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }

  // Its exit status, or -1 when it has not ended within `seconds`.
  int Wait(int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }

  // Everything it wrote, once it has ended.
  std::string Out() { return ReadAll(out_.get()); }
  std::string Err() { return ReadAll(err_.get()); }

 private:
  static std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

  pid_t pid_ = -1;
  FileDescriptor out_, err_;
};

// Waits until the file at `path` holds `text`.
bool FileSays(const std::string& path, const std::string& text, int seconds = 10) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (ReadFileBytes(path).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

// The password goes in as the client's first line on a terminal the client
// reads as its own: every byte as it is, none of them a key that edits,
// ends or signals, and never echoed to the caller.
TEST(ConnectClientSession, ThePasswordIsTheClientsFirstLineByteForByteAndNeverShown) {
  const std::vector<std::string> passwords = {
      "ctrl-c \x03 eof \x04 kill \x15 word \x17 erase \x7f return \r next \x16",
      "stop \x13 start \x11 suspend \x1a quit \x1c tab \t bell \x07 escape \x1b[2J",
      "latin \xe9\xfc\xdf \x80\xff and UTF-8 \xc3\xa9",
      std::string(kMaxPasswordBytes, 'p'),
  };
  for (const std::string& password : passwords) {
    TempDir dir;
    const std::string got = dir / "got";
    Helper helper("[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo on-a-terminal; head -n 1 >" + got + "; echo done",
                  password, "", Output::kRead);
    EXPECT_EQ(helper.Wait(10), 0) << password;
    EXPECT_EQ(ReadFileBytes(got), password + "\n");
    const std::string out = helper.Out();
    EXPECT_EQ(out, "on-a-terminal\ndone\n") << password;
  }
}

// Questions after the password reach the caller as the client prints them;
// the caller's answers reach the client, hidden where the client turns echo
// off, even when typed before the question; without answers the client's
// question finds the end of its input.
TEST(ConnectClientSession, TheUsersAnswersReachTheClientHiddenAsItAsks) {
  struct Row {
    const char* input;
    const char* got;
    const char* out;
  } rows[] = {
      {"123456\nblue\n", "123456|blue\n", "Code: \nGroup: blue\n"},
      {"", "end of input\n", "Code: \n"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    const std::string got = dir / "got";
    Helper helper("head -n 1 >/dev/null; printf 'Code: '; stty -echo; IFS= read -r code || { echo end of input >" +
                      got + "; stty echo; echo; exit 1; }; stty echo; echo; printf 'Group: '; IFS= read -r group; "
                      "printf '%s|%s\\n' \"$code\" \"$group\" >" +
                      got,
                  "secret", row.input, Output::kRead);
    helper.Wait(10);
    EXPECT_EQ(ReadFileBytes(got), row.got) << row.input;
    EXPECT_EQ(helper.Out(), row.out) << row.input;
  }
}

// The server refuses the login: the client's refusal line reaches the user,
// the question for the password after it does not, nor does any key typed
// ahead reach it, and the helper says why.
TEST(ConnectClientSession, ARefusedLoginEndsWithTheHelpersMessageAndNoQuestion) {
  struct Row {
    const char* what;
    std::string before;  // the client's dialogue before the refusal
    const char* input;
    const char* message;
  } rows[] = {
      {"the stored password", "", "typed ahead\n", "refused the stored password for jdoe. Ask your administrator"},
      {"the user's answer", "printf 'Code: '; stty -echo; IFS= read -r code; stty echo; echo; ", "111111\ntyped ahead\n",
       "refused the login for jdoe after your answer. Start the VPN again"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    const std::string got = dir / "got";
    WriteFileBytes(got, "");  // the client may end before it writes
    Helper helper("head -n 1 >/dev/null; " + row.before +
                      "echo 'Login failed.'; echo 'Please enter your password.'; printf 'Password:'; "
                      "IFS= read -r again; echo \"read $? [$again]\" >" +
                      got,
                  "secret", row.input, Output::kRead);
    helper.Wait(10);
    const std::string out = helper.Out();
    EXPECT_NE(out.find("Login failed.\n"), std::string::npos) << row.what << ": " << out;
    EXPECT_EQ(out.find("Password:"), std::string::npos) << row.what << ": " << out;
    EXPECT_EQ(ReadFileBytes(got).find("typed ahead"), std::string::npos) << row.what << ": " << ReadFileBytes(got);
    const std::string err = helper.Err();
    EXPECT_EQ(err.rfind("morvane-connect: the VPN server ", 0), 0u) << row.what << ": " << err;
    EXPECT_NE(err.find(row.message), std::string::npos) << row.what << ": " << err;
  }
}

// A caller that stops reading its pipe, or closes it: the client writes all
// it has to say without waiting and without SIGPIPE; it is asked to end as
// for a hangup when the output has gone, or when the caller ends the helper,
// which then ends in bounded time whatever the pipe does.
TEST(ConnectClientSession, ACallersStalledOrClosedOutputNeverHoldsOrKillsTheClient) {
  struct Row {
    Output output;
    bool caller_ends_helper;
  } rows[] = {{Output::kStalled, true}, {Output::kClosed, false}};
  for (const Row& row : rows) {
    TempDir dir;
    const std::string log = dir / "log";
    WriteFileBytes(log, "");
    Helper helper("trap 'echo term >>" + log + "; ended=1' TERM; head -n 1 >/dev/null; head -c 1048576 /dev/zero; " +
                      "echo wrote $? >>" + log + "; while [ -z \"$ended\" ]; do sleep 0.05; done",
                  "secret", "", row.output);
    const bool closed = row.output == Output::kClosed;
    EXPECT_TRUE(FileSays(log, "wrote 0\n")) << closed << ": the client was held up: " << ReadFileBytes(log);
    if (row.caller_ends_helper) kill(helper.pid(), SIGTERM);
    EXPECT_EQ(helper.Wait(10), 0) << closed;
    EXPECT_NE(ReadFileBytes(log).find("term\n"), std::string::npos) << closed << ": " << ReadFileBytes(log);
  }
}

// The helper killed: nothing is handed on, yet the client gets SIGTERM, and
// what it writes in its disconnect fails at once instead of waiting for a
// reader that is gone.
TEST(ConnectClientSession, AKilledHelperLeavesTheClientATerminalThatNeverBlocks) {
  TempDir dir;
  const std::string log = dir / "log";
  WriteFileBytes(log, "");
  Helper helper("trap 'head -c 262144 /dev/zero; echo after $? >>" + log +
                    "; exit 0' TERM; head -n 1 >/dev/null; echo ready >>" + log + "; while :; do sleep 0.05; done",
                "secret", "", Output::kRead);
  ASSERT_TRUE(FileSays(log, "ready\n"));
  kill(helper.pid(), SIGKILL);
  EXPECT_TRUE(FileSays(log, "after 1\n")) << ReadFileBytes(log);
}

// What the client gets when the helper is signalled, once, and what the
// helper then exits with. The client is a shell that notes the signal it
// gets and ends with 10 plus its number.
TEST(ConnectClientSession, HandsSignalsOnOnceAndEndsTheClientWithItself) {
  struct Row {
    std::vector<int> sent;  // to the helper
    int received;           // by the client
  } rows[] = {
      {{SIGINT}, SIGINT},            // Ctrl-C: the client logs off
      {{SIGTERM}, SIGTERM},          //
      {{SIGHUP}, SIGTERM},           // the terminal or the caller went: log off, never just drop the line
      {{SIGQUIT}, SIGTERM},          // no core of a process holding a password
      {{SIGINT, SIGHUP}, SIGINT},    // a second request would cut the client's disconnect short
      {{SIGKILL}, SIGTERM},          // nothing is handed on: the client is tied to the helper's life
  };
  for (const Row& row : rows) {
    TempDir dir;
    const std::string noted = dir / "noted";
    WriteFileBytes(noted, "");
    std::string script = "head -n 1 >/dev/null; ";
    for (int noted_signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      const std::string name = sigabbrev_np(noted_signal);
      // The disconnect takes a moment, in which a second signal would come.
      script += "trap 'echo " + name + " >>" + noted + "; sleep 0.5; exit " + std::to_string(10 + noted_signal) +
                "' " + name + "; ";
    }
    script += "echo ready >" + noted + "; while :; do sleep 0.05; done";
    Helper helper(script, "secret", "", Output::kRead);
    ASSERT_TRUE(FileSays(noted, "ready\n")) << strsignal(row.sent[0]);
    for (int signal_number : row.sent) {
      kill(helper.pid(), signal_number);
      usleep(100000);
    }
    const int status = helper.Wait(10);
    const std::string expected = "ready\n" + std::string(sigabbrev_np(row.received)) + "\n";
    EXPECT_TRUE(FileSays(noted, expected)) << strsignal(row.sent[0]);
    usleep(600000);  // a second signal, had it been handed on, would be noted by now
    EXPECT_EQ(ReadFileBytes(noted), expected) << strsignal(row.sent[0]);
    if (row.sent[0] != SIGKILL) {
      EXPECT_EQ(status, 10 + row.received) << strsignal(row.sent[0]);
    }
  }
}

}  // namespace
}  // namespace morvane::connect
