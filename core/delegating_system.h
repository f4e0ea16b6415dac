#pragma once

#include <memory>

#include "core/system.h"

namespace morvane {

// A System that passes every call on to another one, so that a wrapper
// overrides only the calls it changes.
class DelegatingSystem : public System {
 public:
  explicit DelegatingSystem(System& inner) : inner_(inner) {}
  // Passes the calls on to `inner`, which it keeps.
  explicit DelegatingSystem(std::unique_ptr<System> inner) : owned_(std::move(inner)), inner_(*owned_) {}

  Text ExecutablePath() override { return inner_.ExecutablePath(); }
  Text UserName() override { return inner_.UserName(); }
  Text TempFolder() override { return inner_.TempFolder(); }
  Text ReadProfileString(const Text& file, const Text& section, const Text& key) override {
    return inner_.ReadProfileString(file, section, key);
  }
  void FlushProfileCache(const Text& file) override { inner_.FlushProfileCache(file); }
  std::unique_ptr<InputFile> OpenRead(const Text& path) override { return inner_.OpenRead(path); }
  std::unique_ptr<OutputFile> CreateReplacement(const Text& path) override { return inner_.CreateReplacement(path); }
  void OpenDocument(const Text& document) override { inner_.OpenDocument(document); }
  std::string_view PathDelimiters() const override { return inner_.PathDelimiters(); }
  Text PathFromText(const Text& text) const override { return inner_.PathFromText(text); }

 protected:
  System& inner() const { return inner_; }

 private:
  std::unique_ptr<System> owned_;
  System& inner_;
};

}  // namespace morvane
