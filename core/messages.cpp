/*
 * Builds the German messages that carry a value, a number or a quoted directive, by joining it
 * with fixed text in a new Text.
 */
#include "core/messages.h"

namespace morvane::messages {

Text IoErrorCode(int code) { return "E/A-Fehler " + std::to_string(code); }

Text InvalidFormat(std::string_view directive) {
  Text text = "Format '";
  text += directive;
  text += "' ungültig oder nicht kompatibel mit Argument";
  return text;
}

Text NoArgumentForFormat(std::string_view directive) {
  Text text = "Kein Argument für Format '";
  text += directive;
  text += "'";
  return text;
}

}  // namespace morvane::messages
