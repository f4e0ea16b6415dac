#include "core/format.h"

#include <cstdint>
#include <new>
#include <stdexcept>

#include "core/exceptions.h"
#include "core/messages.h"

namespace morvane {

namespace {

struct DirectiveSpec {
  bool left_justify = false;
  bool has_width = false;
  std::int32_t width = 0;
  bool has_precision = false;
  std::int32_t precision = 0;
  char type = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at `pos` into 32 bits, wrapping around on overflow as
// the run time does. Returns whether there was any digit.
bool ParseNumber(std::string_view line, std::size_t& pos, std::uint32_t& value) {
  std::size_t start = pos;
  value = 0;
  while (pos < line.size() && IsDigit(line[pos])) {
    value = value * 10u + static_cast<std::uint32_t>(line[pos] - '0');
    ++pos;
  }
  return pos > start;
}

class Formatter {
 public:
  Formatter(std::string_view line, std::span<const Text> args, CharFit fit)
      : line_(line), args_(args), fit_(fit) {}

  Text Run() {
    out_.reserve(line_.size());
    std::size_t pos = 0;
    while (pos < line_.size()) {
      std::size_t percent = line_.find('%', pos);
      if (percent == std::string_view::npos) {
        out_.append(line_.substr(pos));
        break;
      }
      out_.append(line_.substr(pos, percent - pos));
      if (!Directive(percent, pos)) break;
    }
    return std::move(out_);
  }

 private:
  // Formats the directive at `percent` and sets `next` past it. Returns false
  // when the line ends inside it.
  bool Directive(std::size_t percent, std::size_t& next) {
    std::size_t pos = percent + 1;
    if (pos >= line_.size()) return false;
    if (line_[pos] == '%') {
      out_ += '%';
      next = pos + 1;
      return true;
    }
    DirectiveSpec spec;
    if (!ParseSpec(pos, spec)) return false;
    next = pos + 1;
    std::string_view directive = line_.substr(percent, next - percent);
    if (counter_ >= args_.size()) throw EConvertError(messages::NoArgumentForFormat(Quote(directive)));
    if (spec.type != 's' && spec.type != 'S') throw EConvertError(messages::InvalidFormat(Quote(directive)));
    Append(spec, args_[counter_++]);
    return true;
  }

  // Reads index prefixes, "-", width and precision, leaving `pos` on the
  // type character. Returns false when the line ends first.
  bool ParseSpec(std::size_t& pos, DirectiveSpec& spec) {
    const std::size_t end = line_.size();
    for (;;) {
      // A "-" counts only directly before the width; one before an index
      // prefix is forgotten.
      spec.left_justify = false;
      if (line_[pos] == '-') {
        spec.left_justify = true;
        if (++pos >= end) return false;
      }
      std::uint32_t number = 0;
      bool has_number = ParseNumber(line_, pos, number);
      if (pos >= end) return false;
      if (line_[pos] == ':') {
        counter_ = has_number ? number : 0;
        if (++pos >= end) return false;
        continue;
      }
      if (has_number) {
        spec.has_width = true;
        spec.width = static_cast<std::int32_t>(number);
      } else if (line_[pos] == '*') {
        spec.has_width = true;
        spec.width = TakeStar();
        if (++pos >= end) return false;
      }
      break;
    }
    if (line_[pos] == '.') {
      if (++pos >= end) return false;
      spec.has_precision = true;
      if (line_[pos] == '*') {
        spec.precision = TakeStar();
        ++pos;
      } else {
        std::uint32_t number = 0;
        ParseNumber(line_, pos, number);
        spec.precision = static_cast<std::int32_t>(number);
      }
      if (pos >= end) return false;
    }
    spec.type = line_[pos];
    return true;
  }

  // A "*" takes the next argument as a number; a text counts as 0.
  std::int32_t TakeStar() {
    if (counter_ < args_.size()) ++counter_;
    return 0;
  }

  void Append(const DirectiveSpec& spec, std::string_view arg) {
    if (spec.has_precision && spec.precision >= 0 && arg.size() > static_cast<std::size_t>(spec.precision)) {
      arg = arg.substr(0, static_cast<std::size_t>(spec.precision));
    }
    std::size_t pad = 0;
    if (spec.has_width && spec.width > 0 && static_cast<std::size_t>(spec.width) > arg.size()) {
      pad = static_cast<std::size_t>(spec.width) - arg.size();
    }
    if (!spec.left_justify) out_.append(pad, ' ');
    out_.append(arg);
    if (spec.left_justify) out_.append(pad, ' ');
  }

  Text Quote(std::string_view directive) const {
    return Text(directive.substr(0, fit_(directive, kDirectiveQuoteLimit)));
  }

  std::string_view line_;
  std::span<const Text> args_;
  CharFit fit_;
  std::uint32_t counter_ = 0;
  Text out_;
};

}  // namespace

std::size_t FitUtf8(std::string_view text, std::size_t max_bytes) {
  std::size_t keep = text.size() < max_bytes ? text.size() : max_bytes;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Find where the last kept character starts (at most three continuation
  // bytes back) and drop it when it lacks bytes.
  std::size_t start = keep;
  while (start > 0 && keep - start < 3 && (byte(start - 1) & 0xC0) == 0x80) --start;
  if (start == 0) return keep;
  const std::size_t lead = start - 1;
  const std::size_t length = byte(lead) >= 0xF0 ? 4 : byte(lead) >= 0xE0 ? 3 : byte(lead) >= 0xC0 ? 2 : 1;
  return keep - lead < length ? lead : keep;
}

Text Format(std::string_view line, std::span<const Text> args, CharFit fit) {
  try {
    return Formatter(line, args, fit).Run();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

}  // namespace morvane
