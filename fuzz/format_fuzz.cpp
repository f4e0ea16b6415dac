// The directive formatter against the plain model in format_model.h.
// Input: a byte giving the number of arguments (mod 5), each argument as a
// counted piece, then the line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/format_model.h"
#include "fuzz/fuzz_input.h"
#include "core/exceptions.h"
#include "core/format.h"

namespace {

// Wide padding only costs time; the parse paths are the same for small widths.
constexpr std::size_t kOutputLimit = std::size_t{1} << 16;

[[noreturn]] void Mismatch(const std::string& what, const std::string& got, const std::string& expected) {
  std::fprintf(stderr, "%s\n  got:      [%s]\n  expected: [%s]\n", what.c_str(), got.c_str(), expected.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvane;
  fuzz::FuzzInput input(data, size);
  std::vector<Text> args(input.Byte() % 5);
  for (Text& arg : args) arg = input.Counted();
  const Text line = input.Rest();

  const fuzz::FormatOutcome expected = fuzz::ModelFormat(line, args, kOutputLimit);
  if (expected.too_big) return 0;  // padding of gigabytes: a memory test, not a parser test
  try {
    Text got = Format(line, args);
    if (!expected.ok) Mismatch("formatted where an error was due", got, expected.text);
    if (got != expected.text) Mismatch("wrong output", got, expected.text);
  } catch (const EConvertError& error) {
    if (expected.ok) Mismatch("error where output was due", error.Message(), expected.text);
    if (error.Message() != expected.text) Mismatch("wrong message", error.Message(), expected.text);
  }
  // Anything else (EOutOfMemory for a small result, a foreign exception)
  // escapes and is reported as a crash.
  return 0;
}
