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

[[noreturn]] void Fail(const char* what, int error = errno) {
  throw Refusal(kNotRunStatus, std::string(what) + ": " + std::strerror(error));
}

}  // namespace

void ExecLogonScript(const FileDescriptor& script, const std::string& path) {
  FileDescriptor text(memfd_create("logon script", MFD_CLOEXEC));
  if (text.get() < 0) Fail("no memory file for the script");
  // The shell reads the text through a descriptor of its own that no program
  // it starts inherits; descriptor 3, which every one of them would inherit,
  // holding the password for as long as it runs, goes before the script's
  // first command. On the first line, so the script's line numbers stay.
  if (WriteAll(text.get(), kCloseScriptFd) != 0) Fail("the script can't be copied");

  // It was judged by its size, and may have grown since.
  Text bytes;
  if (const int error = ReadToEnd(script.get(), kMaxScriptBytes, bytes)) {
    if (error == EFBIG) {
      WipeText(bytes);
      throw Refusal(kNotRunStatus, "it grew past " + std::to_string(kMaxScriptBytes) + " bytes while it was read");
    }
    Fail("the script can't be read", error);
  }
  // Each CR that comes right before an LF goes; reserved whole, so that no
  // copy of the password is left behind as it grows.
  Text text_bytes;
  text_bytes.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') text_bytes.push_back(bytes[i]);
  }
  WipeText(bytes);
  const int written = WriteAll(text.get(), text_bytes);
  WipeText(text_bytes);
  if (written != 0) Fail("the script can't be copied", written);
  if (lseek(text.get(), 0, SEEK_SET) != 0) Fail("the script can't be copied");

  // dup2 onto itself would keep close-on-exec; the shell must inherit it.
  if (text.get() == kScriptFd ? fcntl(kScriptFd, F_SETFD, 0) != 0 : dup2(text.get(), kScriptFd) != kScriptFd) {
    Fail("the script can't be handed on");
  }
  const char* argv[] = {"sh", "-c", ". /dev/fd/3", path.c_str(), nullptr};
  execv("/bin/sh", const_cast<char* const*>(argv));
  Fail("/bin/sh can't be started");
}

}  // namespace morvane
