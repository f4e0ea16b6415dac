/*
 * Provides scratch folders, whole-file helpers and shell quoting for tests, plus the in-memory
 * file objects behind FakeSystem. Those objects keep a reference to the system that opened them,
 * so it must outlive them; through it they share the file map and the open-handle count. Their
 * operations pass through Step before taking effect, which is where a planned fault is thrown.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/format.h"
#include "core/trusted/profile.h"

namespace morvane::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("morvane-test-" + std::to_string(random()));
    // False means the name is already taken, so another random one is tried; other failures throw.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Runs before the increment that descends into this folder, which needs its permissions.
    // Symlinks are skipped because changing permissions follows them to targets outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("can't write " + path);
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  // A single quote can't appear inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: a'b becomes 'a'\''b'.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void FakeSystem::Step(FakeOp op) {
  // Counts even with no fault planned, so the n in FailAt includes calls made before it.
  int call = ++calls[static_cast<std::size_t>(op)];
  if (faults_.empty()) return;
  auto fault = faults_.find(op);
  // Equality makes a fault fire once; later calls of the same operation succeed.
  if (fault != faults_.end() && fault->second.nth == call) {
    throw MakeIoError(fault->second.kind, fault->second.code);
  }
}

Text FakeSystem::ReadProfileString(const Text& file, const Text& section, const Text& key) {
  auto found = files.find(file);
  return found == files.end() ? Text() : ProfileLookup(found->second, section, key);
}

namespace {

class FakeInputFile : public InputFile {
 public:
  FakeInputFile(FakeSystem& system, Text bytes) : system_(system), bytes_(std::move(bytes)) { ++system_.open_handles; }
  ~FakeInputFile() override { --system_.open_handles; }

  std::size_t Read(char* buffer, std::size_t size) override {
    system_.Step(FakeOp::kRead);
    // Zero at the end of the data. With 10 bytes and a read_chunk of 4, large reads return 4, 4,
    // 2, then 0.
    std::size_t n = std::min({size, system_.read_chunk, bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  FakeSystem& system_;
  Text bytes_;
  std::size_t pos_ = 0;
};

class FakeOutputFile : public OutputFile {
 public:
  FakeOutputFile(FakeSystem& system, Text target) : system_(system), target_(std::move(target)) {
    ++system_.open_handles;
    system_.files[target_ + ".new"] = Text();
  }
  ~FakeOutputFile() override {
    if (open_) --system_.open_handles;
    // Runs after a commit too, as Commit copies the entry; without one, the target keeps its old
    // content.
    system_.files.erase(target_ + ".new");
  }

  void Write(const char* data, std::size_t size) override {
    system_.Step(FakeOp::kWrite);
    system_.files[target_ + ".new"].append(data, size);
  }

  void Commit() override {
    system_.Step(FakeOp::kFlush);
    // Cleared before the close and move steps can throw, so the destructor doesn't count the
    // handle down twice.
    open_ = false;
    --system_.open_handles;
    system_.Step(FakeOp::kClose);
    system_.Step(FakeOp::kMove);
    system_.files[target_] = system_.files[target_ + ".new"];
  }

 private:
  FakeSystem& system_;
  Text target_;
  bool open_ = true;
};

}  // namespace

std::unique_ptr<InputFile> FakeSystem::OpenRead(const Text& path) {
  Step(FakeOp::kOpenRead);
  auto found = files.find(path);
  if (found == files.end()) throw MakeIoError(IoErrorKind::kNotFound, 2);
  return std::make_unique<FakeInputFile>(*this, found->second);
}

std::unique_ptr<OutputFile> FakeSystem::CreateReplacement(const Text& path) {
  // A fault here leaves neither a ".new" entry nor a counted handle.
  Step(FakeOp::kCreate);
  return std::make_unique<FakeOutputFile>(*this, path);
}


}  // namespace morvane::testing
