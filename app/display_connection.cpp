#include "app/display_connection.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace morvane {

DisplayConnection::DisplayConnection() {
  // GDK's own rule: a comma-separated list tried in order, "*" standing for
  // every backend in GDK's order (Wayland before X11).
  const char* list = std::getenv("GDK_BACKEND");
  std::string_view backends = list != nullptr ? list : "*";
  while (!connected()) {
    const std::size_t comma = backends.find(',');
    const std::string_view backend = backends.substr(0, comma);
    if (backend == "*") {
      if (!ConnectWayland()) ConnectX11();
    } else if (backend == "wayland") {
      ConnectWayland();
    } else if (backend == "x11") {
      ConnectX11();
    }
    if (comma == std::string_view::npos) break;
    backends.remove_prefix(comma + 1);
  }
}

DisplayConnection::~DisplayConnection() {
  if (wayland_ != nullptr) wl_display_disconnect(wayland_);
  if (x11_ != nullptr) xcb_disconnect(x11_);
}

bool DisplayConnection::ConnectWayland() {
  // GDK doesn't try Wayland without a runtime folder, and libwayland would
  // complain about its absence on standard error.
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) return false;
  wayland_ = wl_display_connect(nullptr);
  return wayland_ != nullptr;
}

bool DisplayConnection::ConnectX11() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // A failed connection is an object too, and must be let go.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  x11_ = connection;
  return true;
}

}  // namespace morvane
