#pragma once

#include <string_view>

#include "core/trusted/text.h"

namespace morvane {

// The logon script's name, in the folder the launcher writes it to and the
// only name the runner and the Windows connect helper take.
inline constexpr char kLogonScriptName[] = "logon.cmd";

// `path` with everything from its last "." replaced by `extension`, when
// that "." comes after the last of `delimiters`; otherwise `extension`
// appended to the whole path.
Text ChangeFileExt(std::string_view path, std::string_view extension, std::string_view delimiters);

// `path` up to and including its last character from `delimiters`; empty when
// it has none.
Text ExtractFilePath(std::string_view path, std::string_view delimiters);

// `path` after its last character from `delimiters`.
Text ExtractFileName(std::string_view path, std::string_view delimiters);

}  // namespace morvane
