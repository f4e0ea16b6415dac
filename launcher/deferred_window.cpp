#include "launcher/deferred_window.h"

namespace morvane {

bool DeferredWindow::AwaitFirstShow() {
  // Nothing to wait for before the toolkit is needed: only a window on
  // screen can be restored.
  return window_ == nullptr ? !closed_ : window_->AwaitFirstShow();
}

void DeferredWindow::Show() {
  if (Window* window = Started()) window->Show();
}

void DeferredWindow::RunLoop() {
  if (Window* window = Started()) window->RunLoop();
}

void DeferredWindow::Close() {
  if (window_ != nullptr) {
    window_->Close();
  } else {
    Closed();
  }
}

void DeferredWindow::ErrorBox(const Text& text, const Text& title) {
  if (Window* window = Started()) window->ErrorBox(text, title);
}

void DeferredWindow::StartClicked() noexcept {
  if (events_ != nullptr) events_->StartClicked();
}

void DeferredWindow::Closed() noexcept {
  if (closed_) return;
  closed_ = true;
  if (events_ != nullptr) events_->Closed();
}

Window* DeferredWindow::Started() {
  if (!start_tried_) {
    start_tried_ = true;
    window_ = toolkit_->Start();
    if (window_ != nullptr) {
      window_->Create(*this);
      // Its close is already reported; Closed() lets this one through no more.
      if (closed_) window_->Close();
    }
  }
  if (window_ == nullptr && !unavailable_told_) {
    unavailable_told_ = true;
    toolkit_->Unavailable();
  }
  return window_.get();
}

}  // namespace morvane
