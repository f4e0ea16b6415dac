#pragma once

#include <memory>

#include "core/system.h"
#include "core/trusted/text.h"

namespace morvane {

// The main window as it is designed; every window backend builds it from
// these values.
inline constexpr char kWindowCaption[] = "Morvane";
inline constexpr int kClientWidth = 136;
inline constexpr int kClientHeight = 70;
inline constexpr char kStartCaption[] = "Start VPN";
inline constexpr int kStartLeft = 25;
inline constexpr int kStartTop = 25;
inline constexpr int kStartWidth = 75;
inline constexpr int kStartHeight = 25;

// What the main window reports to the program. Called on the program's one
// thread from inside the window's event handling, so none of these may throw.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  // The button "Start VPN" was pressed.
  virtual void StartClicked() noexcept = 0;
  // The window was closed, by Close() or by the user; the run cycle is ending.
  virtual void Closed() noexcept = 0;
};

// The program's one window and the toolkit's run cycle. One implementation per
// toolkit (window_gtk.cpp, window_win32.cpp), chosen by the build, and a fake
// in the tests. Nothing here throws.
class Window {
 public:
  virtual ~Window() = default;

  // Builds the window and its button, not yet shown; events go to `events`
  // from now on.
  virtual void Create(WindowEvents& events) = 0;
  // Returns once the window may be shown for the first time: at once, or,
  // for a program started minimised, when the user restores it. False when
  // the window was closed meanwhile (Closed() reported): it is never shown.
  virtual bool AwaitFirstShow() { return true; }
  // Shows the window, centred on the screen the first time.
  virtual void Show() = 0;
  // Handles the window's events until it is closed. A window closed before
  // this is called is still shown for a moment, then it returns.
  virtual void RunLoop() = 0;
  // Closes the window without asking and reports Closed(); RunLoop() returns.
  // A second call does nothing.
  virtual void Close() = 0;
  // Shows `text` in a modal error box titled `title`, with one "OK" button,
  // and returns when the user has closed it. Both texts are bytes as the
  // launcher holds them and need not be valid in the toolkit's encoding.
  virtual void ErrorBox(const Text& text, const Text& title) = 0;
};

// The program's system and its window, made for each other: the window gets
// what it needs of the system when it is made, and is destroyed first.
struct NativeProgram {
  std::unique_ptr<System> system;
  std::unique_ptr<Window> window;
};

// The system and window of the OS this program was built for. The window is
// null, with `problem` saying why, when there is no display to show it on.
// Finds that out before anything else: touches no file.
NativeProgram OpenNativeProgram(Text& problem);

}  // namespace morvane
