#include "launcher/display_connection.h"

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace morvane {

namespace {

// Standard error sent to /dev/null for as long as it lives. The client
// libraries write a server's refusal or a missing runtime folder there;
// when the check finds no display, GTK tries the same and says so itself,
// so the user reads each reason once.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      if (saved_ >= 0) dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

}  // namespace

void DisplayConnection::WaylandDisconnect::operator()(wl_display* display) const { wl_display_disconnect(display); }

void DisplayConnection::X11Disconnect::operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }

DisplayConnection::DisplayConnection() {
  // GDK's own rule: a comma-separated list tried in order, "*" standing for
  // every backend in GDK's order (Wayland before X11).
  const char* list = std::getenv("GDK_BACKEND");
  std::string_view backends = list != nullptr ? list : "*";
  for (;;) {
    const std::size_t comma = backends.find(',');
    const std::string_view backend = backends.substr(0, comma);
    Found found;
    if (backend == "*") {
      found = ConnectWayland();
      if (found == Found::kNone) found = ConnectX11();
    } else if (backend == "wayland") {
      found = ConnectWayland();
    } else if (backend == "x11") {
      found = ConnectX11();
    } else {
      found = Found::kUnknown;
    }
    if (found != Found::kNone || comma == std::string_view::npos) break;
    backends.remove_prefix(comma + 1);
  }
}

DisplayConnection::Found DisplayConnection::ConnectWayland() {
  // A socket handed over by whoever started the program can be taken only
  // once, and it is GTK's to take.
  if (std::getenv("WAYLAND_SOCKET") != nullptr) return Found::kUnknown;
  QuietStandardError quiet;
  wayland_.reset(wl_display_connect(nullptr));
  return wayland_ ? Found::kDisplay : Found::kNone;
}

DisplayConnection::Found DisplayConnection::ConnectX11() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') return Found::kNone;
  // A connection that failed is still the library's to free; it fails when
  // the server can't be reached or refuses the user's cookie, as it would
  // refuse GTK's.
  QuietStandardError quiet;
  x11_.reset(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(x11_.get()) != 0) x11_.reset();
  return x11_ ? Found::kDisplay : Found::kNone;
}

}  // namespace morvane
