#include "runner/run_script.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace morvane {

namespace {

// The descriptor the shell reads the script from.
constexpr int kScriptFd = 3;
constexpr char kCloseScriptFd[] = "exec 3<&- ; ";

std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::string ExecLogonScript(const FileDescriptor& script, const std::string& path) {
  FileDescriptor text(memfd_create("logon script", MFD_CLOEXEC));
  if (text.get() < 0) return Failure("no memory file for the script");
  // The shell reads the text through a descriptor of its own that no program
  // it starts inherits; descriptor 3, which every one of them would inherit,
  // holding the password for as long as it runs, goes before the script's
  // first command. On the first line, so the script's line numbers stay.
  if (WriteAll(text.get(), kCloseScriptFd) != 0) return Failure("the script can't be copied");

  // Copies block by block, dropping each CR that comes right before an LF;
  // a CR at the end of a block waits to see what follows.
  char buffer[64 * 1024];
  std::string out;
  bool pending_cr = false;
  std::size_t total = 0;
  for (;;) {
    ssize_t got = read(script.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure("the script can't be read");
    if (got == 0) break;
    // It was judged by its size; it may have grown since.
    total += static_cast<std::size_t>(got);
    if (total > kMaxScriptBytes) return "it grew past " + std::to_string(kMaxScriptBytes) + " bytes while it was read";
    out.clear();
    for (ssize_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (pending_cr && c != '\n') out.push_back('\r');
      pending_cr = c == '\r';
      if (!pending_cr) out.push_back(c);
    }
    if (WriteAll(text.get(), out) != 0) return Failure("the script can't be copied");
  }
  if (pending_cr && WriteAll(text.get(), "\r") != 0) return Failure("the script can't be copied");
  if (lseek(text.get(), 0, SEEK_SET) != 0) return Failure("the script can't be copied");

  // dup2 onto itself would keep close-on-exec; the shell must inherit it.
  if (text.get() == kScriptFd ? fcntl(kScriptFd, F_SETFD, 0) != 0 : dup2(text.get(), kScriptFd) != kScriptFd) {
    return Failure("the script can't be handed on");
  }
  const char* argv[] = {"sh", "-c", ". /dev/fd/3", path.c_str(), nullptr};
  execv("/bin/sh", const_cast<char* const*>(argv));
  return Failure("/bin/sh can't be started");
}

}  // namespace morvane
