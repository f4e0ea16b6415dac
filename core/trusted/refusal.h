#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

// Why a program that acts for a caller with fewer rights (the connect
// helper, the settings helper) or on what another account may have arranged
// (the runner) does not do what it was asked. what() is the message, in
// English: what was refused, whose it is and how to fix it; Status() the exit
// status the program ends with, which each program names for itself.
class Refusal : public std::runtime_error {
 public:
  Refusal(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

}  // namespace morvane
