#include "launcher/application.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/error_display.h"

namespace morvane {

int Application::Run() {
  window_.Create(*this);
  Handle(&Tfmain::FormCreate);
  // A program started minimised runs its first show only when restored.
  if (!window_.AwaitFirstShow()) return 0;
  Handle(&Tfmain::FormShow);
  // Even after a close from the first show the window comes up once.
  window_.Show();
  window_.RunLoop();
  return 0;
}

void Application::StartClicked() noexcept { Handle(&Tfmain::startClick); }

// The run loop returns by itself; nothing of the program's waits for the close.
void Application::Closed() noexcept {}

void Application::Handle(void (Tfmain::*handler)()) noexcept {
  try {
    (form_.*handler)();
  } catch (...) {
    try {
      // The title is worked out only when a box needs it: the run that
      // succeeds never does.
      window_.ErrorBox(ErrorBoxText(CurrentExceptionMessage()),
                       ApplicationTitle(system_.ExecutablePath(), system_.PathDelimiters()));
    } catch (...) {
      // Out of memory even for the box: the program goes on without it.
    }
  }
}

int RunApplication(System& system, Window& window) { return Application(system, window).Run(); }

void EndWithoutDisplay(const Text& problem) {
  std::fprintf(stderr, "morvane: %s\n", problem.c_str());
  std::exit(1);
}

}  // namespace morvane
