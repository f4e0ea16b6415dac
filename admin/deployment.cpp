/*
 * Runs the launcher's own loading and script-writing code around one settings file, with the logon
 * script kept in memory. LoadRecord and RenderLogonScript each wrap the real System in a
 * DeploymentSystem, whose overrides answer setting lookups, limit what is read from files and
 * divert the script. ReadSettingsOnce supplies the bytes for those lookups; the caller must keep
 * them alive, because only a view of them is held.
 */
#include "admin/deployment.h"

#include <algorithm>
#include <optional>

#include "core/exceptions.h"
#include "core/logon_script.h"
#include "core/scramble.h"
#include "core/trusted/limits.h"

namespace morvane::admin {

namespace {

// Collects the logon script instead of putting it on disk.
class MemoryOutputFile : public OutputFile {
 public:
  explicit MemoryOutputFile(Text& target) : target_(target) {}
  void Write(const char* data, std::size_t size) override { pending_.append(data, size); }
  // Only a committed script reaches the target: when writing throws before this, the target keeps
  // its earlier contents.
  void Commit() override { target_ = std::move(pending_); }

 private:
  Text& target_;
  Text pending_;
};

// The launcher's reading of a file, stopped with OddFile past
// kMaxSettingsBytes: a file can grow after it was judged.
class LimitedInputFile : public InputFile {
 public:
  LimitedInputFile(std::unique_ptr<InputFile> inner, Text path) : inner_(std::move(inner)), path_(std::move(path)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t got = inner_->Read(buffer, size);
    read_ += got;
    // The chunk that passes the limit is never handed on; a total of exactly kMaxSettingsBytes
    // still is.
    if (read_ > kMaxSettingsBytes) throw OddFile(path_, TooLargeFile(read_));
    return got;
  }

 private:
  std::unique_ptr<InputFile> inner_;
  Text path_;
  std::uint64_t read_ = 0;
};

// The launcher's OpenRead of `path`, refusing an odd file with OddFile
// before it is opened (a FIFO could block) and while it is read.
std::unique_ptr<InputFile> OpenLimited(System& system, const Text& path) {
  if (std::optional<Text> problem = FileShapeProblem(path)) throw OddFile(path, *problem);
  return std::make_unique<LimitedInputFile>(system.OpenRead(path), path);
}

}  // namespace

Text ReadLimited(System& system, const Text& path) {
  std::unique_ptr<InputFile> file = OpenLimited(system, path);
  Text bytes;
  char chunk[16 * 1024];
  while (std::size_t got = file->Read(chunk, sizeof chunk)) bytes.append(chunk, got);
  return bytes;
}

Text ReadSettingsOnce(System& real, const SettingsFile& settings) { return ReadLimited(real, settings.path); }

DeploymentSystem::DeploymentSystem(System& real, const SettingsFile& settings, std::optional<std::string_view> bytes,
                                   Text user)
    : DelegatingSystem(real), settings_(settings), bytes_(bytes), user_(std::move(user)) {}

Text DeploymentSystem::ReadProfileString(const Text&, const Text& section, const Text& key) {
  // An empty view still counts as a source: the lookup then runs over no bytes instead of asking
  // the real system.
  if (bytes_) return LookUpSetting(inner(), settings_, *bytes_, section, key);
  return inner().ReadProfileString(settings_.path, section, key);
}

std::unique_ptr<InputFile> DeploymentSystem::OpenRead(const Text& path) { return OpenLimited(inner(), path); }

void DeploymentSystem::FlushProfileCache(const Text&) {
  if (!bytes_) inner().FlushProfileCache(settings_.path);
}

std::unique_ptr<OutputFile> DeploymentSystem::CreateReplacement(const Text&) {
  return std::make_unique<MemoryOutputFile>(script_);
}

LauncherRecord LoadRecord(System& real, const SettingsFile& settings, std::optional<std::string_view> bytes,
                          const Text& user) {
  DeploymentSystem deployment(real, settings, bytes, user);
  LauncherRecord record;
  LoadLauncherRecord(deployment, record);
  return record;
}

Text RenderLogonScript(System& real, const SettingsFile& settings, std::optional<std::string_view> bytes,
                       const Text& user, bool show_password) {
  DeploymentSystem deployment(real, settings, bytes, user);
  LauncherRecord record;
  LoadLauncherRecord(deployment, record);
  // Masked between loading and writing, so the launcher's formatting runs on a password of the
  // same length: "abc" becomes "***".
  if (!show_password) record.password.assign(record.password.size(), '*');
  WriteLogonScript(deployment, record);
  return deployment.script();
}

Text KeyText() {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned key = ScrambleKey();
  // High four bits first, then the low four: 0x5C gives the indexes 5 and 12, so "0x5C". The key
  // must fit in one byte, or key >> 4 would index past kHex.
  return Text("0x") + kHex[key >> 4] + kHex[key & 15];
}

Text NativePath(const System& system, Text path) {
  path = system.PathFromText(path);
  std::string_view delimiters = system.PathDelimiters();
  // With "\" as the only delimiter, "a/b.ini" becomes "a\b.ini"; where "/" is itself a delimiter,
  // the path keeps it.
  if (delimiters.find('/') == std::string_view::npos) std::replace(path.begin(), path.end(), '/', delimiters.front());
  return path;
}

}  // namespace morvane::admin
