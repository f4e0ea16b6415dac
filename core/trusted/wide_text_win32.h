#pragma once

// Windows' two encodings of text, and its errors as text: what the settings
// service shares with the launcher's system layer (core/system_win32.h),
// without the rest of it.

#include <windows.h>

#include <string>
#include <string_view>

#include "core/trusted/text.h"

namespace morvane {

// The system's own text for the error `code` (a GetLastError value) in the
// ANSI code page, with the code: "Access is denied (error 5)". Only the code
// when the system has no text for it.
Text SystemErrorText(DWORD code);

// A path in UTF-8 as the wide calls take it.
std::wstring WidePath(std::string_view path);
// A wide path or text in UTF-8.
Text Utf8(std::wstring_view wide);
// Text in the ANSI code page, widened, and back; the round trip keeps every
// byte the code page maps, as the system's own ANSI calls do.
std::wstring WideFromAnsi(std::string_view text);
Text AnsiFromWide(std::wstring_view wide);

}  // namespace morvane
