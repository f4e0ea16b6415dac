#include "launcher/display_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/scoped_env_posix.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace morvane {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFileBytes;

// An authority file entry, as X clients read them: big-endian lengths.
std::string Entry(unsigned family, const std::string& address, const std::string& number, const std::string& name,
                  const std::string& data) {
  std::string entry;
  auto put_short = [&](std::size_t value) {
    entry += static_cast<char>(value >> 8 & 0xff);
    entry += static_cast<char>(value & 0xff);
  };
  put_short(family);
  for (const std::string* field : {&address, &number, &name, &data}) {
    put_short(field->size());
    entry += *field;
  }
  return entry;
}

const std::string kCookie = "MIT-MAGIC-COOKIE-1";
const std::string kSecret = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16);

// A real X server that admits only the holders of one cookie. It picks a
// free display number itself (-displayfd), so that tests running at once
// never race for one.
class CookieXServer {
 public:
  explicit CookieXServer(const TempDir& dir) : authority_(dir / "server.auth") {
    WriteFileBytes(authority_, Entry(65535, "", "", kCookie, kSecret));
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    const char* argv[] = {"Xvfb",      "-displayfd", "3",        "-auth", authority_.c_str(),
                          "-nolisten", "tcp",        "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    // The number and a newline once it listens; nothing when it failed.
    std::string answer;
    char byte;
    while (pid_ > 0 && answer.find('\n') == std::string::npos && read(ready[0], &byte, 1) == 1) answer += byte;
    close(ready[0]);
    if (answer.find('\n') != std::string::npos) number_ = answer.substr(0, answer.find('\n'));
  }
  ~CookieXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool running() const { return pid_ > 0 && !number_.empty(); }
  const std::string& number() const { return number_; }
  std::string display() const { return ":" + number_ + ".0"; }

 private:
  std::string authority_;
  std::string number_;
  pid_t pid_ = -1;
};

// An X server of the test's own as the only display, and the client's
// authority file beside it.
class X11Display {
 public:
  X11Display() : server_(dir_), backend_("GDK_BACKEND", "x11"), display_("DISPLAY", server_.display().c_str()) {}

  bool running() const { return server_.running(); }
  const std::string& number() const { return server_.number(); }

  // Whether the check connects with `authority` as the user's authority
  // file. The server's reason for a refusal is GTK's to print when it
  // tries: the check itself prints nothing.
  bool ConnectsWith(const std::string& authority) {
    WriteFileBytes(dir_ / "client.auth", authority);
    ScopedEnv file("XAUTHORITY", (dir_ / "client.auth").c_str());
    ::testing::internal::CaptureStderr();
    const bool connected = DisplayConnection().connected();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return connected;
  }

 private:
  TempDir dir_;
  CookieXServer server_;
  ScopedEnv backend_;
  ScopedEnv display_;
};

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

const std::string kWrongSecret(16, 'x');

// Connected only when the server admits the connection: the cookie decides.
TEST(DisplayConnectionTest, X11AnswersOnlyWithTheRightCookie) {
  X11Display display;
  ASSERT_TRUE(display.running());
  const std::string host = HostName();
  EXPECT_TRUE(display.ConnectsWith(Entry(256, host, display.number(), kCookie, kSecret)));
  EXPECT_FALSE(display.ConnectsWith(Entry(256, host, display.number(), kCookie, kWrongSecret)));
  EXPECT_FALSE(display.ConnectsWith(""));
}

// The first entry of the authority file for this machine and display is the
// one used, as GTK's connection uses it.
TEST(DisplayConnectionTest, X11UsesTheFirstEntryForThisMachineAndDisplay) {
  X11Display display;
  ASSERT_TRUE(display.running());
  const std::string host = HostName();
  const std::string number = display.number();
  struct Case {
    const char* what;
    std::string authority;
    bool connected;
  } cases[] = {
      {"any display of this host", Entry(256, host, "", kCookie, kSecret), true},
      {"any host", Entry(65535, "", number, kCookie, kSecret), true},
      {"another host's entry, then this one's",
       Entry(256, "elsewhere", number, kCookie, kWrongSecret) + Entry(256, host, number, kCookie, kSecret), true},
      {"the first match is wrong, the second right",
       Entry(256, host, number, kCookie, kWrongSecret) + Entry(256, host, number, kCookie, kSecret), false},
      {"another display only", Entry(256, host, number + "0", kCookie, kSecret), false},
      {"a TCP entry only", Entry(0, std::string("\x7f\0\0\x01", 4), number, kCookie, kSecret), false},
      {"a cut-off entry is no entry", Entry(256, host, number, kCookie, kSecret).substr(0, 30), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(display.ConnectsWith(c.authority), c.connected);
  }
}

// What is tried, in GDK's order; a display this check can't judge is left
// to the toolkit, however the rest would answer.
TEST(DisplayConnectionTest, TriesTheBackendsInGdksOrder) {
  TempDir dir;
  // A listening socket where a compositor's would be.
  const std::string socket_path = dir / "wayland-test";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ScopedEnv no_x("DISPLAY", nullptr);
  const char* runtime = dir.path().c_str();
  struct Case {
    const char* what;
    const char* backend;
    const char* runtime_dir;
    const char* wayland_display;
    const char* wayland_socket;
    const char* x_display;
    bool connected;
  } cases[] = {
      {"Wayland", nullptr, runtime, "wayland-test", nullptr, nullptr, true},
      {"Wayland by its full path", "wayland", nullptr, socket_path.c_str(), nullptr, nullptr, true},
      {"no runtime folder", nullptr, nullptr, "wayland-test", nullptr, nullptr, false},
      {"no compositor, no X server", nullptr, runtime, "wayland-none", nullptr, nullptr, false},
      {"X11 only asked for", "x11", runtime, "wayland-test", nullptr, nullptr, false},
      {"a handed-over socket", nullptr, runtime, "wayland-test", "3", nullptr, false},
      {"a backend only GTK knows", "broadway,wayland", runtime, "wayland-test", nullptr, nullptr, false},
      {"an X server that isn't there", "x11", runtime, nullptr, nullptr, "127.0.0.1:59", false},
      {"a malformed display", "x11", runtime, nullptr, nullptr, ":x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv backend("GDK_BACKEND", c.backend);
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    ScopedEnv handed("WAYLAND_SOCKET", c.wayland_socket);
    ScopedEnv x_display("DISPLAY", c.x_display);
    // What the libraries would say is GTK's to print when it tries.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DisplayConnection().connected(), c.connected);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  close(listener);
}

}  // namespace
}  // namespace morvane
