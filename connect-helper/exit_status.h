#pragma once

// What both connect helpers, the Linux one (root through sudo, files ending
// in _posix) and the Windows one (the user's own, files starting with
// windows_), answer alike: their exit statuses and the words that refuse a
// password too long for the client.

#include "core/trusted/limits.h"
#include "core/trusted/refusal.h"

namespace morvane::connect {

// Exit statuses: a refusal (a Refusal carries one of these), and a client
// that is not installed.
inline constexpr int kRefusedStatus = 2;
inline constexpr int kNoClientStatus = 127;

// Why a password longer than kMaxPasswordBytes is refused, in the words of
// both helpers, the Linux one's and the Windows one's.
inline Refusal LongPasswordRefusal() {
  return Refusal(kRefusedStatus, "the password is " + PasswordTooLong() +
                                     "; ask your administrator to store a shorter one (morvane-admin set-password).");
}

}  // namespace morvane::connect
