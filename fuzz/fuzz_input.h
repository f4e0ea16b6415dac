#pragma once

// Splits one fuzz input into the pieces a target needs. Every piece is cut
// from the front; what is left is the last piece. The seed writer
// (make_corpus.py) builds inputs the same way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvane::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // One byte; 0 once the input is used up.
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // A piece whose length is given by the next byte (fewer when the input ends).
  std::string Counted() {
    std::size_t n = Byte();
    if (n > rest_.size()) n = rest_.size();
    std::string piece(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return piece;
  }

  std::string Rest() {
    std::string piece(rest_);
    rest_ = {};
    return piece;
  }

 private:
  std::string_view rest_;
};

}  // namespace morvane::fuzz
