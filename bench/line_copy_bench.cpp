// The start action's line copy on a large template, next to two references
// run the same way: copying the bytes unchanged (the least any copy costs)
// and a plain split-at-LF loop that appends CR LF (what a simple line tool
// does). In memory first, so the copy's own cost shows, then on real files,
// where flushing to disk counts too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/logon_script.h"
#include "core/settings.h"
#include "core/delegating_system.h"
#include "core/system.h"

namespace morvane {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// About 50 bytes a line, as the whole-process benchmark's templates; lines 2
// and 4 hold the directives a deployment uses. `crlf` picks the line end.
Text MakeTemplate(std::size_t lines, bool crlf) {
  const char* end = crlf ? "\r\n" : "\n";
  Text bytes = std::string("@echo off") + end + "vpnclient connect %s user %s pwd %s" + end + "rem" + end +
               "set VPNCRED=%1:s:%0:s" + end;
  bytes.reserve(lines * 52);
  char line[64];
  for (std::size_t i = 4; i < lines; ++i) {
    int n = std::snprintf(line, sizeof line, "echo step %08zu of the generated logon script%s", i, end);
    bytes.append(line, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Hands out a template held in memory, copying as read() would.
class MemoryInput : public InputFile {
 public:
  explicit MemoryInput(const Text& bytes) : bytes_(bytes) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const Text& bytes_;
  std::size_t pos_ = 0;
};

// Takes the script's bytes into a reused buffer, copying as write() would.
class MemoryOutput : public OutputFile {
 public:
  explicit MemoryOutput(std::vector<char>& sink) : sink_(sink) {}
  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      std::size_t n = std::min(size, sink_.size());
      std::memcpy(sink_.data(), data, n);
      data += n;
      size -= n;
    }
  }
  void Commit() override {}

 private:
  std::vector<char>& sink_;
};

// Passes everything to another system but the temp folder and, when a
// template is given, the files, which then stay in memory.
class BenchSystem : public DelegatingSystem {
 public:
  BenchSystem(System& real, Text temp_folder, const Text* memory_template = nullptr)
      : DelegatingSystem(real), temp_folder_(std::move(temp_folder)), memory_template_(memory_template), sink_(1 << 20) {}

  Text TempFolder() override { return temp_folder_; }
  std::unique_ptr<InputFile> OpenRead(const Text& path) override {
    if (memory_template_) return std::make_unique<MemoryInput>(*memory_template_);
    return DelegatingSystem::OpenRead(path);
  }
  std::unique_ptr<OutputFile> CreateReplacement(const Text& path) override {
    if (memory_template_) return std::make_unique<MemoryOutput>(sink_);
    return DelegatingSystem::CreateReplacement(path);
  }
  void OpenDocument(const Text&) override {}

 private:
  Text temp_folder_;
  const Text* memory_template_;
  std::vector<char> sink_;
};

// Reference: the bytes copied unchanged, in 64 KiB pieces, then committed.
void CopyUnchanged(System& system, const Text& from, const Text& to) {
  std::unique_ptr<InputFile> in = system.OpenRead(from);
  std::unique_ptr<OutputFile> out = system.CreateReplacement(to);
  std::vector<char> buffer(kChunk);
  while (std::size_t n = in->Read(buffer.data(), buffer.size())) out->Write(buffer.data(), n);
  in.reset();
  out->Commit();
}

// Reference: each LF-ended line copied with CR LF appended, through 64 KiB
// buffers on both sides; no CR handling, no end test.
void CopyAddingCr(System& system, const Text& from, const Text& to) {
  std::unique_ptr<InputFile> in = system.OpenRead(from);
  std::unique_ptr<OutputFile> out = system.CreateReplacement(to);
  std::vector<char> input(kChunk);
  std::vector<char> output(2 * kChunk + 2);
  std::size_t used = 0;
  std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
  while (std::size_t n = in->Read(input.data() + kept, input.size() - kept)) {
    const char* pos = input.data();
    const char* end = input.data() + kept + n;
    while (const char* lf = static_cast<const char*>(std::memchr(pos, '\n', static_cast<std::size_t>(end - pos)))) {
      std::size_t length = static_cast<std::size_t>(lf - pos);
      std::memcpy(output.data() + used, pos, length);
      used += length;
      output[used++] = '\r';
      output[used++] = '\n';
      pos = lf + 1;
      if (used >= kChunk) {
        out->Write(output.data(), used);
        used = 0;
      }
    }
    kept = static_cast<std::size_t>(end - pos);
    std::memmove(input.data(), pos, kept);
  }
  std::memcpy(output.data() + used, input.data(), kept);
  out->Write(output.data(), used + kept);
  in.reset();
  out->Commit();
}

enum class Job { kLauncher, kCopyUnchanged, kCopyAddingCr };

void RunJob(Job job, System& system, const LauncherRecord& record, const Text& script) {
  switch (job) {
    case Job::kLauncher:
      WriteLogonScript(system, record);
      break;
    case Job::kCopyUnchanged:
      CopyUnchanged(system, record.scriptfile, script);
      break;
    case Job::kCopyAddingCr:
      CopyAddingCr(system, record.scriptfile, script);
      break;
  }
}

// Args: lines in the template, 1 for CR LF line ends.
void BM_InMemory(benchmark::State& state, Job job) {
  const Text bytes = MakeTemplate(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  std::unique_ptr<System> native = MakeNativeSystem();
  BenchSystem system(*native, "mem", &bytes);
  const LauncherRecord record{"vpn-gw.example.com", "jdoe", "s3cr%t-pa55", "template.txt"};
  for (auto _ : state) RunJob(job, system, record, "mem/logon.cmd");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A real template file in a fresh folder; the script is flushed to disk and
// renamed into place, as on every launch.
void BM_RealFiles(benchmark::State& state, Job job) {
  const Text bytes = MakeTemplate(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("morvane-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const Text template_path = (dir / "template.txt").string();
  std::ofstream(template_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::unique_ptr<System> native = MakeNativeSystem();
  BenchSystem system(*native, dir.string());
  const LauncherRecord record{"vpn-gw.example.com", "jdoe", "s3cr%t-pa55", template_path};
  const Text script = LogonScriptPath(system);
  for (auto _ : state) RunJob(job, system, record, script);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  fs::remove_all(dir);
}

// 400 000 lines: about 20 MB, far beyond every cache.
BENCHMARK_CAPTURE(BM_InMemory, launcher, Job::kLauncher)->Args({400000, 0})->Args({400000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InMemory, copy_unchanged, Job::kCopyUnchanged)->Args({400000, 0})->Args({400000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InMemory, copy_adding_cr, Job::kCopyAddingCr)->Args({400000, 0})->Args({400000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealFiles, launcher, Job::kLauncher)->Args({400000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RealFiles, copy_unchanged, Job::kCopyUnchanged)->Args({400000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RealFiles, copy_adding_cr, Job::kCopyAddingCr)->Args({400000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvane
