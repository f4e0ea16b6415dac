#include "admin/trusted_path_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "core/trusted/exception.h"

namespace morvane::admin {

namespace {

// As the kernel's own limit on links in one lookup.
constexpr int kMaxLinks = 40;
// A settings file is replaced by a rename on every write, so another
// administrator's run may replace it between our two opens; each try is
// judged anew, and only a name replaced this often is refused.
constexpr int kMaxReplacements = 8;

[[noreturn]] void Fail(const Text& path, const Text& why) { throw Exception(Text("can't use ") + path + ": " + why); }

void Split(std::string_view path, std::vector<Text>& pending) {
  // Pushed last component first, so that the back is the next one.
  while (!path.empty()) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    if (!name.empty() && name != ".") pending.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
  }
}

Text Join(const Text& folder, const Text& name) { return (folder == "/" ? "" : folder) + "/" + name; }

int OpenRoot() { return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The folder that holds the file, judged as such where that says more than
// its judgement on the way (a sticky folder all may add to).
void JudgeHoldingFolder(int folder, const struct stat& info, const Text& path, Trust trust, WalkedPath& walked) {
  if (JudgeObject(folder, info, path, trust)) return;
  if (std::optional<Untrusted> untrusted = JudgeObject(folder, info, path, trust, true)) {
    walked.untrusted.push_back(*untrusted);
  }
}

void Walk(const Text& path, Trust trust, bool judge_only, WalkedPath& walked) {
  if (path.empty() || path.front() != '/') Fail(path, "it is no absolute path");
  std::vector<Text> pending;
  Split(path, pending);
  Text current = "/";
  FileDescriptor folder(OpenRoot());
  struct stat folder_info;
  if (folder.get() < 0 || fstat(folder.get(), &folder_info) != 0) Fail("/", strerror(errno));
  if (auto untrusted = JudgeObject(folder.get(), folder_info, "/", trust)) walked.untrusted.push_back(*untrusted);
  int links = 0;
  int replacements = 0;
  while (!pending.empty()) {
    const Text name = pending.back();
    pending.pop_back();
    if (name == "..") {
      folder = FileDescriptor(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (folder.get() < 0 || fstat(folder.get(), &folder_info) != 0) Fail(current, strerror(errno));
      current = current == "/" ? current : current.substr(0, std::max<std::size_t>(current.rfind('/'), 1));
      continue;
    }
    const Text shown = Join(current, name);
    const bool last = pending.empty();
    FileDescriptor fd(openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT && last) {
        JudgeHoldingFolder(folder.get(), folder_info, current, trust, walked);
        walked.path = shown;
        walked.name = name;
        walked.folder = std::move(folder);
        return;
      }
      Fail(shown, strerror(errno));
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0) Fail(shown, strerror(errno));
    std::optional<Untrusted> untrusted = JudgeObject(fd.get(), info, shown, trust);
    if (S_ISLNK(info.st_mode)) {
      // Whoever may change the folder may point the link elsewhere between
      // any check of ours and the use.
      if (untrusted) walked.untrusted.push_back(*untrusted);
      if (!walked.untrusted.empty() && !judge_only) {
        const Untrusted& first = walked.untrusted.front();
        throw Exception(shown + " is a link, and " + first.path + " is not root's alone (" + first.why +
                        "), so it is not followed; " + first.fix + ", or name the file it leads to");
      }
      if (++links > kMaxLinks) Fail(path, strerror(ELOOP));
      char target[4096];
      const ssize_t size = readlinkat(fd.get(), "", target, sizeof target);
      if (size < 0 || static_cast<std::size_t>(size) >= sizeof target)
        Fail(shown, strerror(size < 0 ? errno : ENAMETOOLONG));
      const std::string_view link(target, static_cast<std::size_t>(size));
      Split(link, pending);
      if (!link.empty() && link.front() == '/') {
        current = "/";
        folder = FileDescriptor(OpenRoot());
        if (folder.get() < 0 || fstat(folder.get(), &folder_info) != 0) Fail("/", strerror(errno));
      }
      continue;
    }
    const std::size_t judged_before = walked.untrusted.size();
    if (untrusted) walked.untrusted.push_back(*untrusted);
    if (judge_only && last) {
      if (!S_ISDIR(info.st_mode)) JudgeHoldingFolder(folder.get(), folder_info, current, trust, walked);
      walked.path = shown;
      walked.name = name;
      walked.info = info;
      return;
    }
    if (S_ISDIR(info.st_mode)) {
      if (last) Fail(shown, "it is a folder; name the settings file in it, e.g. " + Join(shown, "morvane.ini"));
      folder = std::move(fd);
      folder_info = info;
      current = shown;
      continue;
    }
    if (!last) Fail(shown, strerror(ENOTDIR));
    if (!S_ISREG(info.st_mode)) Fail(shown, "not a regular file (" + KindOfFile(info.st_mode) + ")");
    // Opened again for reading, by the name in the folder already open: the
    // same file, or refused.
    FileDescriptor file(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now;
    if (file.get() < 0 || fstat(file.get(), &now) != 0) Fail(shown, strerror(errno));
    if (!SameInode(now, info)) {
      if (++replacements > kMaxReplacements) Fail(shown, "it was replaced while it was opened");
      walked.untrusted.erase(walked.untrusted.begin() + static_cast<std::ptrdiff_t>(judged_before),
                             walked.untrusted.end());
      pending.push_back(name);
      continue;
    }
    JudgeHoldingFolder(folder.get(), folder_info, current, trust, walked);
    walked.path = shown;
    walked.name = name;
    walked.info = now;
    walked.file = std::move(file);
    walked.folder = std::move(folder);
    return;
  }
  Fail(path, "it is a folder; name the settings file in it");
}

}  // namespace

WalkedPath WalkPath(const Text& path, Trust trust) {
  WalkedPath walked;
  Walk(path, trust, false, walked);
  return walked;
}

WalkedPath JudgePath(const Text& path, Trust trust) {
  WalkedPath walked;
  try {
    Walk(path, trust, true, walked);
  } catch (const Exception&) {
    // Judged as far as it goes: what reads the file reports the rest.
  }
  return walked;
}

}  // namespace morvane::admin
