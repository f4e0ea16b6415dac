#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// The most the settings helper, the settings service and the admin tool read
// of a settings file, and the admin tool of a template: ten thousand users of
// a hundred bytes each, far more than any site has, and little enough that a
// huge or sparse file is refused at once instead of read. The launcher reads
// what its user's own files hold, of any size.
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
