#pragma once

#include <string>

namespace morvane {

// A connection to the display GTK is going to open, made without the toolkit
// and without a client library: a socket and, for X11, the connection setup
// with the user's cookie. It costs a fraction of a millisecond where loading
// and starting the toolkit costs tens, so the program learns whether it has
// a display before it touches a file, and loads the toolkit only when a
// window is to be seen. Held until the toolkit has a connection of its own:
// a display server that ends its session when its last client leaves (an
// Xvfb without -noreset) would otherwise do so in between.
class DisplayConnection {
 public:
  // Connects to the first display that answers among those GDK would try,
  // in GDK's order, for the backends GDK_BACKEND names (all when it is
  // unset) that can be tried this way: Wayland and X11 on this machine.
  // Not connected when none answers, or when only the toolkit can tell (a
  // display on another host, a handed-over Wayland socket, an X11 cookie of
  // another kind): then the toolkit decides. Never connected where the
  // toolkit would fail. Prints nothing.
  DisplayConnection();
  ~DisplayConnection();
  DisplayConnection(const DisplayConnection&) = delete;
  DisplayConnection& operator=(const DisplayConnection&) = delete;

  bool connected() const { return fd_ >= 0; }

 private:
  // What trying one backend found out.
  enum class Found {
    kDisplay,  // a display answered
    kNone,     // nothing to connect to, or nothing answered: try the next one
    kUnknown,  // only the toolkit can tell: stop looking
  };

  Found ConnectWayland();
  Found ConnectX11();

  int fd_ = -1;
};

// The X11 connection setup request for a display, with the cookie the user's
// authority file holds for `display_number` on `host_name` (none when it
// holds none): what an X client sends first. Empty when the best entry is
// of a kind other than MIT-MAGIC-COOKIE-1. Exposed for the tests.
std::string X11SetupRequest(const std::string& authority, const std::string& host_name,
                            const std::string& display_number);

}  // namespace morvane
