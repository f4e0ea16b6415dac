// Asking the settings helper (see settings-helper/settings_helper.cpp) for what the
// user can't read in the protected settings file.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "core/files_posix.h"
#include "core/protected_settings.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/protected_mode.h"
#include "core/trusted/settings_answer.h"

namespace morvane {

namespace {

// Whether the user lacks the permission to read `file`, the one case in which
// the helper may know better.
bool ReadingIsDenied(const Text& file) {
  FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  return fd.get() < 0 && errno == EACCES;
}

// The settings helper's answers, one per file.
class HelperSettings : public ProtectedSettings {
 public:
  std::optional<Text> Lookup(const Text& file, const Text& section, const Text& key) override {
    auto answer = answers_.find(file);
    if (answer == answers_.end()) answer = answers_.emplace(file, Ask(file)).first;
    if (!answer->second.protects) return std::nullopt;
    if (!answer->second.answer) return Text();
    return AnswerLookup(*answer->second.answer, section, key);
  }

  void Flush(const Text& file) override { answers_.erase(file); }

 private:
  struct Reply {
    bool protects = false;
    // None when the helper failed.
    std::optional<SettingsAnswer> answer;
  };

  static Reply Ask(const Text& file) {
    // The helper answers from its own file only, so it is asked for that
    // file alone.
    if (!ReadingIsDenied(file) || !PathsLeadToOneFile(file, kProtectedSettings)) return Reply();
    return {true, AskHelper()};
  }

  static std::optional<SettingsAnswer> AskHelper();

  std::map<Text, Reply> answers_;
};

std::optional<SettingsAnswer> HelperSettings::AskHelper() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor read_end(ends[0]);
  FileDescriptor write_end(ends[1]);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  // The helper reads nothing from us; its answer comes on the pipe, its
  // message on our standard error.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  Text path = kSettingsHelper;
  char* argv[] = {path.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t child;
  int error = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::nullopt;
  write_end.Close();

  Text bytes;
  const int read_error = ReadToEnd(read_end.get(), kMaxEncodedAnswer, bytes);
  read_end.Close();
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  // A wait that failed tells nothing of how the helper ended.
  std::optional<SettingsAnswer> answer;
  if (read_error == 0 && waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    answer = DecodeSettingsAnswer(bytes);
  }
  WipeText(bytes);
  return answer;
}

}  // namespace

std::unique_ptr<ProtectedSettings> MakeProtectedSettings() { return std::make_unique<HelperSettings>(); }

}  // namespace morvane
