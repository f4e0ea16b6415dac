#pragma once

#include <memory>

struct wl_display;
struct xcb_connection_t;

namespace morvane {

// A connection to the display GTK is going to open, made with the display's
// own client libraries (libwayland-client, libxcb) but without the toolkit.
// It costs a few milliseconds where loading and starting the toolkit costs
// tens, so the program learns whether it has a display before it touches a
// file, and loads the toolkit only when a window is to be seen. Held until
// the toolkit has a connection of its own: a display server that ends its
// session when its last client leaves (an Xvfb without -noreset) would
// otherwise do so in between.
class DisplayConnection {
 public:
  // Connects to the first display that answers among those GDK would try,
  // in GDK's order, for the backends GDK_BACKEND names (all when it is
  // unset): Wayland and X11. For X11 the server has admitted the program
  // with the user's authority file, as it will admit GTK. Not connected when
  // none answers, or when only the toolkit can tell (a handed-over Wayland
  // socket, a backend other than these): then the toolkit decides. Never
  // connected where the toolkit would fail. Prints nothing.
  DisplayConnection();

  bool connected() const { return wayland_ != nullptr || x11_ != nullptr; }

 private:
  // What trying one backend found out.
  enum class Found {
    kDisplay,  // a display answered
    kNone,     // nothing to connect to, or nothing answered: try the next one
    kUnknown,  // only the toolkit can tell: stop looking
  };

  Found ConnectWayland();
  Found ConnectX11();

  struct WaylandDisconnect {
    void operator()(wl_display* display) const;
  };
  struct X11Disconnect {
    void operator()(xcb_connection_t* connection) const;
  };

  std::unique_ptr<wl_display, WaylandDisconnect> wayland_;
  std::unique_ptr<xcb_connection_t, X11Disconnect> x11_;
};

}  // namespace morvane
