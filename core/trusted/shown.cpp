#include "core/trusted/shown.h"

namespace morvane {

namespace {

// Characters that are valid UTF-8 and still not shown as they are: the C1
// controls, and the marks that make a terminal lay out what follows in
// another order or on another line (Trojan Source).
bool Hidden(char32_t c) {
  return c <= 0x9F || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The length of the printable UTF-8 character at the front of `bytes`, or 0
// for anything else: a byte that starts none, a sequence cut short,
// overlong or past U+10FFFF, a surrogate, a hidden character.
std::size_t PrintableCharacter(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || Hidden(c)) return 0;
  return length;
}

}  // namespace

Text Shown(std::string_view bytes, std::size_t max_bytes) {
  static const char kHex[] = "0123456789abcdef";
  Text shown;
  std::string_view rest = bytes.substr(0, max_bytes);
  while (!rest.empty()) {
    const auto byte = static_cast<unsigned char>(rest[0]);
    std::size_t length = byte >= 0x20 && byte < 0x7f ? 1 : byte >= 0x80 ? PrintableCharacter(rest) : 0;
    if (length > 0) {
      shown += rest.substr(0, length);
    } else {
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      length = 1;
    }
    rest.remove_prefix(length);
  }
  if (bytes.size() > max_bytes) shown += "...";
  return shown;
}

}  // namespace morvane
