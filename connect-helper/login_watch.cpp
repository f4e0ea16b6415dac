/*
 * Scans the client's output line by line for the login refusal, carrying the unfinished line's
 * start from call to call.
 */
#include "connect-helper/login_watch.h"

namespace morvane::connect {

std::string_view LoginWatch::Pass(std::string_view bytes) {
  if (refused_) return {};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') {
      if (line_.size() < kKeptLength) line_ += bytes[i];
      continue;
    }
    // Only a finished line is compared, so "Login fa" and then "iled.\n" in the next call still
    // match; an empty or shorter line compares unequal.
    const bool refusal = line_.compare(0, kRefusalLine.size(), kRefusalLine) == 0;
    line_.clear();
    if (refusal) {
      refused_ = true;
      // The refusal line goes out with its line end: for "Login failed.\n", i is 13 and 14 bytes
      // pass.
      return bytes.substr(0, i + 1);
    }
  }
  return bytes;
}

std::string LoginWatch::RefusalMessage(std::string_view user) const {
  const std::string shown(user);
  if (answered_) {
    return "the VPN server refused the login for " + shown +
           " after your answer. Start the VPN again and give the current answer (such as a new one-time code); if it "
           "is refused again, ask your administrator.";
  }
  return "the VPN server refused the stored password for " + shown +
         ". Ask your administrator to store your current VPN password in Morvane's settings (morvane-admin "
         "set-password).";
}

}  // namespace morvane::connect
