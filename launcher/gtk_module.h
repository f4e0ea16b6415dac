#pragma once

// The GTK window lives in a module of its own, so that the program loads the
// toolkit's hundred-odd libraries only when a window is to be seen, not at
// exec. Shared by the module (window_gtk.cpp) and the program that loads it
// (window_gtk_loader.cpp).

#include "launcher/window.h"

namespace morvane {

// The module's file name; the program finds it through its run path: beside
// the installed program, in the build folder for a build.
inline constexpr char kGtkModule[] = "morvane-gtk.so";

// The module's one entry, by name.
inline constexpr char kGtkModuleEntry[] = "MorvaneOpenGtkWindow";

// Starts GTK and opens its display: returns the window, not yet created, for
// the caller to delete, or null with `problem` saying why.
using OpenGtkWindowFunction = Window* (*)(Text& problem);

}  // namespace morvane
