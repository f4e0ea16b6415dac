#pragma once

#include <exception>

#include "core/trusted/text.h"

namespace morvane {

// Base of every error the programs raise; Message() is exactly what the user
// is shown. The launcher's kinds of it are in core/exceptions.h.
class Exception : public std::exception {
 public:
  explicit Exception(Text message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const Text& Message() const { return message_; }

 private:
  Text message_;
};

}  // namespace morvane
