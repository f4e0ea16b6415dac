#pragma once

#include "launcher/main_form.h"
#include "launcher/window.h"
#include "core/system.h"

namespace morvane {

// The application: creates the main window, shows it, runs its event cycle,
// and shows every exception that leaves one of its handlers in an error box,
// after which the program goes on.
class Application : private WindowEvents {
 public:
  Application(System& system, Window& window) : system_(system), window_(window), form_(system, window) {}

  // The whole run, from creating the window to its close. Returns the exit
  // code, which is 0.
  int Run();

  const Tfmain& form() const { return form_; }

 private:
  void StartClicked() noexcept override;
  void Closed() noexcept override;

  // Calls `handler` on the form; an exception leaving it is shown in an
  // error box and goes no further.
  void Handle(void (Tfmain::*handler)()) noexcept;

  System& system_;
  Window& window_;
  Tfmain form_;
};

// Runs the program on `system` in `window`; returns the exit code.
int RunApplication(System& system, Window& window);

// Ends the program when there is no display to show its window on: one line
// saying why on standard error, exit code 1.
[[noreturn]] void EndWithoutDisplay(const Text& problem);

}  // namespace morvane
