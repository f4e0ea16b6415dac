#pragma once

// Shared fixtures: a scoped temporary folder, a system that forwards to the
// real one with a chosen identity, and a fake system for faults a real disk
// can't produce on demand.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/delegating_system.h"
#include "core/exceptions.h"
#include "core/system.h"

namespace morvane::testing {

// Whether this build runs under AddressSanitizer, which holds freed memory back
// and reserves a large address space: tests of memory figures depend on it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// A fresh folder under the system's temp folder, removed with everything in
// it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The message of the Exception `action` throws, or "" when it throws none.
template <typename Action>
std::string MessageOf(Action action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.Message();
  }
  return "";
}

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The names of the entries of `folder`, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// `arg` as one word of a POSIX shell command line.
std::string ShellQuote(const std::string& arg);

// The real system of this OS, with the executable path, user name and temp
// folder replaced where set.
class ForwardingSystem : public DelegatingSystem {
 public:
  ForwardingSystem() : DelegatingSystem(MakeNativeSystem()) {}

  std::optional<Text> exe_path;
  std::optional<Text> user_name;
  std::optional<Text> temp_folder;
  std::vector<Text> documents;  // OpenDocument requests
  bool forward_open_document = false;

  Text ExecutablePath() override { return exe_path ? *exe_path : inner().ExecutablePath(); }
  Text UserName() override { return user_name ? *user_name : inner().UserName(); }
  Text TempFolder() override { return temp_folder ? *temp_folder : inner().TempFolder(); }
  void OpenDocument(const Text& document) override {
    documents.push_back(document);
    if (forward_open_document) inner().OpenDocument(document);
  }
};

// Every operation of the fake that can be made to fail.
enum class FakeOp { kOpenRead, kRead, kCreate, kWrite, kFlush, kClose, kMove };
inline constexpr std::size_t kFakeOpCount = static_cast<std::size_t>(FakeOp::kMove) + 1;

// An in-memory system. Files live in a map; CreateReplacement's file reaches
// the map only on Commit. Any operation can be told to fail on its n-th call.
class FakeSystem : public System {
 public:
  Text exe_path = "C:\\Programs\\Morvane\\morvane.exe";
  Text user_name = "jdoe";
  Text temp_folder = "C:\\Temp";
  std::string_view delimiters = "\\:";
  std::size_t read_chunk = 4096;  // most bytes one Read returns

  std::map<Text, Text> files;
  std::vector<Text> documents;
  std::vector<Text> profile_flushes;
  int open_handles = 0;
  // Calls so far, by FakeOp. An array, not a map: the fuzz targets read
  // through the fake a byte at a time.
  std::array<int, kFakeOpCount> calls{};

  // Makes the `nth` call (1-based) of `op` fail with `kind` and `code`.
  void FailAt(FakeOp op, int nth, IoErrorKind kind, int code) { faults_[op] = Fault{nth, kind, code}; }
  // Throws the planned fault of `op`, if this call is the one.
  void Step(FakeOp op);

  Text ExecutablePath() override { return exe_path; }
  Text UserName() override { return user_name; }
  Text TempFolder() override { return temp_folder; }
  Text ReadProfileString(const Text& file, const Text& section, const Text& key) override;
  void FlushProfileCache(const Text& file) override { profile_flushes.push_back(file); }
  std::unique_ptr<InputFile> OpenRead(const Text& path) override;
  std::unique_ptr<OutputFile> CreateReplacement(const Text& path) override;
  void OpenDocument(const Text& document) override { documents.push_back(document); }
  std::string_view PathDelimiters() const override { return delimiters; }

 private:
  struct Fault {
    int nth;
    IoErrorKind kind;
    int code;
  };
  std::map<FakeOp, Fault> faults_;
};

}  // namespace morvane::testing
