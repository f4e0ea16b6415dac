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

using testing::TempDir;
using testing::ScopedEnv;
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

// The setup request a little-endian client sends with `name` and `data`.
std::string Request(const std::string& name = "", const std::string& data = "") {
  std::string request = {'l', '\0', 11, 0, 0, 0, static_cast<char>(name.size()), 0, static_cast<char>(data.size()), 0,
                         0, 0};
  request += name + std::string((4 - name.size() % 4) % 4, '\0');
  request += data + std::string((4 - data.size() % 4) % 4, '\0');
  return request;
}

TEST(X11SetupRequestTest, UsesTheFirstCookieForThisMachineAndDisplay) {
  struct Case {
    const char* what;
    std::string authority;
    std::string expected;
  } cases[] = {
      {"no authority file", "", Request()},
      {"this host, this display", Entry(256, "here", "3", kCookie, kSecret), Request(kCookie, kSecret)},
      {"any display of this host", Entry(256, "here", "", kCookie, kSecret), Request(kCookie, kSecret)},
      {"any host", Entry(65535, "", "3", kCookie, kSecret), Request(kCookie, kSecret)},
      {"another host, then this one",
       Entry(256, "there", "3", kCookie, "wrong") + Entry(256, "here", "3", kCookie, kSecret),
       Request(kCookie, kSecret)},
      {"another display only", Entry(256, "here", "30", kCookie, kSecret), Request()},
      {"a TCP entry only", Entry(0, std::string("\x7f\0\0\x01", 4), "3", kCookie, kSecret), Request()},
      {"the first match is of another kind",
       Entry(256, "here", "3", "XDM-AUTHORIZATION-1", kSecret) + Entry(256, "here", "3", kCookie, kSecret), ""},
      {"a cut-off entry is no entry", Entry(256, "here", "3", kCookie, kSecret).substr(0, 30), Request()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(X11SetupRequest(c.authority, "here", "3"), c.expected);
  }
}

// A real X server that admits only the holders of one cookie.
class CookieXServer {
 public:
  explicit CookieXServer(const TempDir& dir) : authority_(dir / "server.auth") {
    for (number_ = 70; number_ < 90; ++number_) {
      if (access(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str(), F_OK) != 0) break;
    }
    WriteFileBytes(authority_, Entry(65535, "", std::to_string(number_), kCookie, kSecret));
    const std::string display = ":" + std::to_string(number_);
    const char* argv[] = {"Xvfb", display.c_str(), "-auth", authority_.c_str(), "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number_);
    for (int i = 0; i < 500 && access(socket.c_str(), F_OK) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~CookieXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool running() const { return pid_ > 0 && access(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str(), F_OK) == 0; }
  std::string display() const { return ":" + std::to_string(number_) + ".0"; }

 private:
  std::string authority_;
  int number_ = 70;
  pid_t pid_ = -1;
};

// Connected only when the server admits the connection: the cookie decides.
TEST(DisplayConnectionTest, X11AnswersOnlyWithTheRightCookie) {
  TempDir dir;
  CookieXServer server(dir);
  ASSERT_TRUE(server.running());
  ScopedEnv backend("GDK_BACKEND", "x11");
  ScopedEnv display("DISPLAY", server.display().c_str());
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  struct Case {
    const char* what;
    std::string authority;
    bool connected;
  } cases[] = {
      {"the server's cookie for this host", Entry(256, host, "", kCookie, kSecret), true},
      {"a wrong cookie", Entry(256, host, "", kCookie, std::string(16, 'x')), false},
      {"no cookie", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(dir / "client.auth", c.authority);
    ScopedEnv authority("XAUTHORITY", (dir / "client.auth").c_str());
    EXPECT_EQ(DisplayConnection().connected(), c.connected);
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
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  ScopedEnv no_x("DISPLAY", nullptr);
  struct Case {
    const char* what;
    const char* backend;
    const char* wayland_display;
    const char* wayland_socket;
    const char* x_display;
    bool connected;
  } cases[] = {
      {"Wayland", nullptr, "wayland-test", nullptr, nullptr, true},
      {"Wayland by its full path", "wayland", socket_path.c_str(), nullptr, nullptr, true},
      {"no compositor, no X server", nullptr, "wayland-none", nullptr, nullptr, false},
      {"X11 only asked for", "x11", "wayland-test", nullptr, nullptr, false},
      {"a handed-over socket", nullptr, "wayland-test", "3", nullptr, false},
      {"a backend only GTK knows", "broadway,wayland", "wayland-test", nullptr, nullptr, false},
      {"a display on another host", "x11", nullptr, nullptr, "otherhost:0", false},
      {"a malformed display", "x11", nullptr, nullptr, ":x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv backend("GDK_BACKEND", c.backend);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    ScopedEnv handed("WAYLAND_SOCKET", c.wayland_socket);
    ScopedEnv x_display("DISPLAY", c.x_display);
    EXPECT_EQ(DisplayConnection().connected(), c.connected);
  }
  close(listener);
}

}  // namespace
}  // namespace morvane
