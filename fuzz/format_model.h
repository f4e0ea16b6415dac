#pragma once

// A second, deliberately plain reading of the directive rules, written
// without looking at the formatter's structure: it walks a directive as the
// rules list its parts and works the result out byte by byte. The fuzz
// targets hold the formatter to it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/messages.h"

namespace morvane::fuzz {

struct FormatOutcome {
  bool ok = true;
  std::string text;     // the formatted line when ok, else the error message
  bool too_big = false; // the result would exceed `limit`; nothing was checked
};

inline bool ModelDigit(char c) { return c >= '0' && c <= '9'; }

// The digits as a 32-bit number that wraps around on overflow.
inline std::uint32_t ModelNumber(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

// Width and precision are signed 32-bit values once read.
inline std::int64_t ModelSigned(std::uint32_t value) {
  return value >= 0x80000000u ? static_cast<std::int64_t>(value) - 0x100000000LL : value;
}

inline FormatOutcome ModelFormat(std::string_view line, std::span<const std::string> args,
                                 std::size_t limit = std::size_t{1} << 22) {
  FormatOutcome result;
  std::string& out = result.text;
  std::uint64_t counter = 0;
  const std::size_t n = line.size();
  auto fail = [&](std::string message) {
    result.ok = false;
    result.text = std::move(message);
    return result;
  };
  auto quote = [&](std::string_view directive) {
    return std::string(directive.substr(0, FitUtf8(directive, kDirectiveQuoteLimit)));
  };
  auto take_star = [&] {
    if (counter < args.size()) ++counter;
  };

  std::size_t i = 0;
  while (i < n) {
    if (line[i] != '%') {
      out += line[i++];
      continue;
    }
    const std::size_t start = i++;
    if (i == n) return result;
    if (line[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Index prefixes: an optional "-" (then forgotten), digits, ":".
    bool left = false;
    for (;;) {
      std::size_t j = i;
      const bool minus = line[j] == '-';
      if (minus) ++j;
      const std::size_t digits = j;
      while (j < n && ModelDigit(line[j])) ++j;
      if (j == n) return result;  // cut off inside the directive
      if (line[j] == ':') {
        counter = ModelNumber(line.substr(digits, j - digits));
        i = j + 1;
        if (i == n) return result;
        continue;
      }
      left = minus;
      i = digits;
      break;
    }
    std::int64_t width = 0;
    if (ModelDigit(line[i])) {
      const std::size_t digits = i;
      while (ModelDigit(line[i])) ++i;  // a non-digit follows: checked above
      width = ModelSigned(ModelNumber(line.substr(digits, i - digits)));
    } else if (line[i] == '*') {
      take_star();
      if (++i == n) return result;
    }
    std::int64_t precision = -1;  // none
    if (line[i] == '.') {
      if (++i == n) return result;
      if (line[i] == '*') {
        take_star();
        precision = 0;
        ++i;
      } else {
        const std::size_t digits = i;
        while (i < n && ModelDigit(line[i])) ++i;
        precision = ModelSigned(ModelNumber(line.substr(digits, i - digits)));
      }
      if (i == n) return result;
    }
    const char type = line[i++];
    const std::string_view directive = line.substr(start, i - start);
    if (counter >= args.size()) return fail(messages::NoArgumentForFormat(quote(directive)));
    if (type != 's' && type != 'S') return fail(messages::InvalidFormat(quote(directive)));
    std::string_view arg = args[counter++];
    if (precision >= 0 && static_cast<std::uint64_t>(precision) < arg.size()) {
      arg = arg.substr(0, static_cast<std::size_t>(precision));
    }
    const std::size_t pad = width > static_cast<std::int64_t>(arg.size())
                                ? static_cast<std::size_t>(width) - arg.size() : 0;
    if (out.size() + pad + arg.size() > limit) {
      result.too_big = true;
      return result;
    }
    if (!left) out.append(pad, ' ');
    out += arg;
    if (left) out.append(pad, ' ');
  }
  return result;
}

}  // namespace morvane::fuzz
