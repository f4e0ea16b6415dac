#pragma once

#include <cstddef>
#include <string_view>

#include "core/trusted/text.h"

namespace morvane {

// `bytes` as a terminal or the system log may show them, whoever chose them:
// printable ASCII and printable UTF-8 characters as they are; every other
// byte as "\xNN": control characters (ESC starts a terminal's escape
// sequences, a line end a forged line), the C1 controls and the marks that
// reverse the direction of text, and every byte of 0x80 or more that is no
// part of such a character (a terminal may take it for a control; the
// journal stores an entry holding one as blob data, which its view leaves
// out). Cut to `max_bytes` with "..." after. The one way the privileged
// programs, the admin tool and the log show what another account may have
// chosen, at the point where it leaves them: our own German messages come
// out as they are. Shown(Shown(x)) == Shown(x), so a message shown again
// (the log shows what a refusal says) reads the same.
Text Shown(std::string_view bytes, std::size_t max_bytes = std::string_view::npos);

}  // namespace morvane
