// morvane-admin set-password on large settings files, each line end style,
// next to the launcher's own load of the same file (reading it whole and
// looking a key up). Both run in each iteration; the counter `ratio` is the
// store's time over the load's, which stays flat as the file grows when the
// store is linear in the file's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "core/system.h"
#include "admin/settings_store.h"

namespace morvane {
namespace {

// Lines "kNNNNNNNN=v" after a [user] header, to about `bytes` bytes; the
// stored key is not among them, so both sides read every line.
Text MakeSettings(std::size_t bytes, const std::string& eol) {
  Text text = "[user]" + eol;
  text.reserve(bytes + 32);
  char line[32];
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    std::snprintf(line, sizeof line, "k%08zu=v", i);
    text += line;
    text += eol;
  }
  return text;
}

// Args: size in KiB, up to the tool's limit of 1 MiB; line end 0 = CR alone,
// 1 = LF, 2 = CR LF.
void BM_SetPassword(benchmark::State& state) {
  static const char* const kEnds[] = {"\r", "\n", "\r\n"};
  const Text bytes = MakeSettings(static_cast<std::size_t>(state.range(0)) << 10, kEnds[state.range(1)]);
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("morvane-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const Text path = (dir / "morvane.ini").string();
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::unique_ptr<System> system = MakeNativeSystem();

  using Clock = std::chrono::steady_clock;
  Clock::duration load{};
  Clock::duration store{};
  for (auto _ : state) {
    const auto start = Clock::now();
    system->FlushProfileCache(path);
    benchmark::DoNotOptimize(system->ReadProfileString(path, "user", "jdoe"));
    const auto loaded = Clock::now();
    admin::StoreProfileString(path, "user", "jdoe", "\xD9\x99\xC9\xD8\xCF\xDE");
    const auto stored = Clock::now();
    load += loaded - start;
    store += stored - loaded;
  }
  auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["load_ms"] = ms(load);
  state.counters["store_ms"] = ms(store);
  state.counters["ratio"] = ms(store) / ms(load);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  fs::remove_all(dir);
}

BENCHMARK(BM_SetPassword)
    ->ArgsProduct({{64, 256, 1000}, {0, 1, 2}})
    ->ArgNames({"KiB", "eol"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace morvane
