// The program entry: opens the display, then runs the launcher in its window.
#include <cstdio>

#include "app/application.h"
#include "app/window.h"
#include "launcher/system.h"

int main() {
  morvane::Text problem;
  std::unique_ptr<morvane::Window> window = morvane::OpenNativeWindow(problem);
  if (!window) {
    std::fprintf(stderr, "morvane: %s\n", problem.c_str());
    return 1;
  }
  std::unique_ptr<morvane::System> system = morvane::MakeNativeSystem();
  window->Attach(*system);
  return morvane::RunApplication(*system, *window);
}
