#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/system.h"
#include "core/trusted/text.h"

namespace morvane {

// Keeps whole UTF-8 characters: never ends inside a multi-byte sequence.
std::size_t FitUtf8(std::string_view text, std::size_t max_bytes);

// The longest directive text a format error message quotes.
inline constexpr std::size_t kDirectiveQuoteLimit = 31;

// `line` with its directives filled from the text arguments `args`:
// "%%" is one "%"; a directive is "%" [index ":"]... ["-"] [width | "*"]
// ["." [precision | "*"]] type, and only type "s" (any case) fits a text.
// A directive cut off by the end of the line ends the output, no error.
// Throws EConvertError for a directive with no argument left or a type that
// doesn't fit, quoting the directive (cut by `fit`); EOutOfMemory when the
// result can't be allocated.
Text Format(std::string_view line, std::span<const Text> args, CharFit fit = FitUtf8);

}  // namespace morvane
