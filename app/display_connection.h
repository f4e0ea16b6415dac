#pragma once

struct wl_display;
struct xcb_connection_t;

namespace morvane {

// A connection to the display GTK is going to open, made without the toolkit
// (libwayland-client, libxcb): it costs about a millisecond where loading
// and starting the toolkit costs tens, so the program learns whether it has
// a display before it touches a file, and loads the toolkit only when a
// window is to be seen. Held until the toolkit has a connection of its own:
// a display server that ends its session when its last client leaves (an
// Xvfb without -noreset) would otherwise do so in between.
class DisplayConnection {
 public:
  // Connects to the first display that answers among those GDK would try,
  // in GDK's order, for the backends GDK_BACKEND names (all when it is
  // unset) that can be tried this way: Wayland and X11. Not connected when
  // none answers or GDK_BACKEND names neither: then only the toolkit can
  // tell. Prints nothing.
  DisplayConnection();
  ~DisplayConnection();
  DisplayConnection(const DisplayConnection&) = delete;
  DisplayConnection& operator=(const DisplayConnection&) = delete;

  bool connected() const { return wayland_ != nullptr || x11_ != nullptr; }

 private:
  bool ConnectWayland();
  bool ConnectX11();

  wl_display* wayland_ = nullptr;
  xcb_connection_t* x11_ = nullptr;
};

}  // namespace morvane
