// The directive formatter on the lines it meets in practice (lines 2 and 4 of
// a template) and on a line made of directives, next to a plain copy of the
// same line into a new text: the least any formatter must spend.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/format.h"

namespace morvane {
namespace {

const std::array<Text, 3> kLine2Args = {"vpn-gw.example.com", "jdoe", "s3cr%t-pa55"};
const std::array<Text, 2> kLine4Args = {"s3cr%t-pa55", "jdoe"};

constexpr std::string_view kLine2 = "vpnclient connect %s user %s pwd %s /nologo /quiet";
constexpr std::string_view kLine4 = "set VPNCRED=%1:s:%0:s";

// Every directive form: index, left-justify, width, precision, "%%", both star kinds.
Text DirectiveHeavyLine() {
  Text line;
  for (int i = 0; i < 16; ++i) line += "[%0:-24.6s|%1:12s|%2:.3s|%%|%0:*.*s]";
  return line;
}

void BM_Format(benchmark::State& state, std::string_view line, std::span<const Text> args) {
  for (auto _ : state) {
    Text out = Format(line, args);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

// The reference: the line copied into a new text, no scanning.
void BM_CopyLine(benchmark::State& state, std::string_view line) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(line.data());
    Text out(line);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

const Text kHeavy = DirectiveHeavyLine();

BENCHMARK_CAPTURE(BM_Format, line2, kLine2, kLine2Args);
BENCHMARK_CAPTURE(BM_CopyLine, line2, kLine2);
BENCHMARK_CAPTURE(BM_Format, line4, kLine4, kLine4Args);
BENCHMARK_CAPTURE(BM_CopyLine, line4, kLine4);
BENCHMARK_CAPTURE(BM_Format, directive_heavy, kHeavy, kLine2Args);
BENCHMARK_CAPTURE(BM_CopyLine, directive_heavy, kHeavy);

}  // namespace
}  // namespace morvane
