// The program's window on Linux: GTK, from its module (see gtk_module.h),
// loaded when the window is first needed.
#include <dlfcn.h>

#include <memory>

#include "launcher/application.h"
#include "launcher/deferred_window.h"
#include "launcher/display_connection.h"
#include "launcher/gtk_module.h"
#include "launcher/window.h"

namespace morvane {

namespace {

// Loads the module and starts GTK. The module stays loaded for the rest of
// the run: GTK can't be unloaded.
std::unique_ptr<Window> StartGtk(Text& problem) {
  // Lazy binding, as at a program's own start: only the functions the
  // window calls are looked up, when it first calls them.
  void* module = dlopen(kGtkModule, RTLD_LAZY | RTLD_LOCAL);
  auto open = module != nullptr ? reinterpret_cast<OpenGtkWindowFunction>(dlsym(module, kGtkModuleEntry)) : nullptr;
  if (open == nullptr) {
    const char* error = dlerror();
    problem = "cannot load the window (" + Text(error != nullptr ? error : kGtkModule) + ")";
    return nullptr;
  }
  return std::unique_ptr<Window>(open(problem));
}

// GTK, started when the window is first needed; until then the display's
// cheap connection keeps the display's session alive.
class GtkToolkit final : public Toolkit {
 public:
  explicit GtkToolkit(std::unique_ptr<DisplayConnection> display) : display_(std::move(display)) {}

  std::unique_ptr<Window> Start() override {
    std::unique_ptr<Window> window = StartGtk(problem_);
    display_.reset();
    return window;
  }

  // The display answered a moment ago and GTK can't open it after all:
  // there is nothing to show a box on.
  void Unavailable() override { EndWithoutDisplay(problem_); }

 private:
  std::unique_ptr<DisplayConnection> display_;
  Text problem_;
};

}  // namespace

NativeProgram OpenNativeProgram(Text& problem) {
  auto display = std::make_unique<DisplayConnection>();
  std::unique_ptr<Window> window;
  if (display->connected()) {
    window = std::make_unique<DeferredWindow>(std::make_unique<GtkToolkit>(std::move(display)));
  } else {
    // Only the toolkit can tell: it starts now, before any file is touched.
    display.reset();
    window = StartGtk(problem);
  }
  return {MakeNativeSystem(), std::move(window)};
}

}  // namespace morvane
