#pragma once

#include <memory>

#include "launcher/window.h"

namespace morvane {

// What starts a toolkit and makes its window.
class Toolkit {
 public:
  virtual ~Toolkit() = default;
  // Starts the toolkit and returns its window, not yet created; null when
  // the toolkit can't start. Called once, on the thread that then uses the
  // window.
  virtual std::unique_ptr<Window> Start() = 0;
  // The window is needed and Start() gave none: tells the user why, which
  // may end the program.
  virtual void Unavailable() {}
};

// A window whose toolkit is started only when something is to be seen: the
// first error box or the first show. Until then the window costs nothing,
// so a run that succeeds opens its logon script before the toolkit is
// loaded. The window it then makes is created, and closed when this one
// was, before it is used; events reach the program once, whichever window
// reports them. When the toolkit can't start, the toolkit is told when the
// window is needed, and every call then does nothing.
class DeferredWindow final : public Window, private WindowEvents {
 public:
  explicit DeferredWindow(std::unique_ptr<Toolkit> toolkit) : toolkit_(std::move(toolkit)) {}

  void Create(WindowEvents& events) override { events_ = &events; }
  bool AwaitFirstShow() override;
  void Show() override;
  void RunLoop() override;
  void Close() override;
  void ErrorBox(const Text& text, const Text& title) override;

  // Whether the toolkit was started, for the tests.
  bool started() const { return window_ != nullptr; }

 private:
  void StartClicked() noexcept override;
  void Closed() noexcept override;

  // The toolkit's window, started on first use; null when it can't start.
  Window* Started();

  std::unique_ptr<Toolkit> toolkit_;
  std::unique_ptr<Window> window_;
  WindowEvents* events_ = nullptr;
  bool start_tried_ = false;
  bool unavailable_told_ = false;
  bool closed_ = false;
};

}  // namespace morvane
