#pragma once

#include <string_view>

#include "core/trusted/text.h"

namespace morvane::messages {

// The run time's German texts, kept in one place so that every message the
// user can see is spelled once. Windows builds compile these to the ANSI code
// page (see the toolchain flags), so they reach a message box unchanged.
inline constexpr std::string_view kFileNotFound = "Datei nicht gefunden";
inline constexpr std::string_view kInvalidFileName = "Ungültiger Dateiname";
inline constexpr std::string_view kTooManyOpenFiles = "Zu viele geöffnete Dateien";
inline constexpr std::string_view kAccessDenied = "Dateizugriff verweigert";
inline constexpr std::string_view kOutOfMemory = "Zu wenig Arbeitsspeicher";
// A protected Windows deployment whose settings service gave no answer.
inline constexpr std::string_view kSettingsServiceSilent = "Der Einstellungsdienst morvane-settings antwortet nicht";

Text IoErrorCode(int code);                              // "E/A-Fehler N"
Text InvalidFormat(std::string_view directive);          // type does not fit
Text NoArgumentForFormat(std::string_view directive);    // index past the end

}  // namespace morvane::messages
