#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// The most any of our programs reads of a settings file or a template: ten
// thousand users of a hundred bytes each, far more than any site has, and
// little enough that a huge or sparse file is refused at once instead of read.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// The longest password, for both VPN clients: openconnect's Windows build
// reads its standard input into 1,024 wide characters, which hold 1,022 of
// the password's bytes besides the line end and the terminating zero, and
// cuts the rest. set-password stores no longer one, check reports one, and
// the connect helpers refuse one.
inline constexpr std::size_t kMaxPasswordBytes = 1022;

// Why a longer password is refused, in the same words wherever it is.
inline std::string PasswordTooLong() {
  return "longer than the " + std::to_string(kMaxPasswordBytes) + " bytes the VPN client takes";
}

}  // namespace morvane
