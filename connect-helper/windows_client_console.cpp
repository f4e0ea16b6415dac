#include "connect-helper/windows_client_console.h"

#include <memory>

#include "connect-helper/exit_status.h"
#include "connect-helper/login_watch.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/text.h"
#include "core/trusted/wide_text_win32.h"

namespace morvane::connect {
namespace {

// The write end of the client's input, shared by the thread that copies the
// user's lines into it and the session that ends it on a refusal. It lives
// as long as either: the thread may still wait for a key when the helper
// ends.
struct Feed {
  CRITICAL_SECTION lock;
  Handle pipe;
  Feed() { InitializeCriticalSection(&lock); }
  ~Feed() { DeleteCriticalSection(&lock); }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  // False once the input has ended.
  bool Write(std::string_view bytes) {
    EnterCriticalSection(&lock);
    DWORD written = 0;
    const bool open =
        pipe.valid() && WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    LeaveCriticalSection(&lock);
    return open;
  }
  void End() {
    EnterCriticalSection(&lock);
    pipe.Reset();
    LeaveCriticalSection(&lock);
  }
};

// The user's lines, from the console (unechoed; the line end shown once it
// is typed) or from whatever standard input is, to the client's input,
// until the input ends or the client's does.
DWORD WINAPI CopyUserLines(void* parameter) {
  const std::unique_ptr<std::shared_ptr<Feed>> held(static_cast<std::shared_ptr<Feed>*>(parameter));
  Feed& feed = **held;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(input, &mode) != 0;
  while (true) {
    std::string bytes;
    if (console) {
      wchar_t keys[512];
      DWORD got = 0;
      if (!ReadConsoleW(input, keys, 512, &got, nullptr)) {
        if (GetLastError() == ERROR_OPERATION_ABORTED) continue;  // Ctrl+C while a line was typed
        break;
      }
      if (got == 0) continue;
      bytes = AnsiFromWide(std::wstring_view(keys, got));
      WipeBytes(keys, sizeof keys);
      if (bytes.find('\n') != std::string::npos) {
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"\r\n", 2, &written, nullptr);
      }
      // The client reads lines as a pipe gives them: with "\n" alone.
      for (std::size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 1);
    } else {
      char buffer[512];
      DWORD got = 0;
      if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      bytes.assign(buffer, got);
      WipeBytes(buffer, sizeof buffer);
    }
    const bool open = feed.Write(bytes);
    WipeText(bytes);
    if (!open) return 0;
  }
  feed.End();
  return 0;
}

}  // namespace

ClientEnd RunClientOnPipes(const std::wstring& client, const std::string& shown_client, std::wstring command_line,
                           std::string& password_line, std::string_view user) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The pipe takes the whole password line before the client runs.
  HANDLE input_read = nullptr;
  HANDLE input_write = nullptr;
  if (!CreatePipe(&input_read, &input_write, &inherit, static_cast<DWORD>(password_line.size() + 4096))) {
    WipeText(password_line);
    throw Refusal(kRefusedStatus, "no pipe for the password (" + SystemErrorText(GetLastError()) + ").");
  }
  Handle client_input(input_read);
  auto feed = std::make_shared<Feed>();
  feed->pipe = Handle(input_write);
  SetHandleInformation(feed->pipe.get(), HANDLE_FLAG_INHERIT, 0);
  const bool fed = feed->Write(password_line);
  WipeText(password_line);
  if (!fed) {
    throw Refusal(kRefusedStatus,
                  "the password can't be handed to the client (" + SystemErrorText(GetLastError()) + ").");
  }
  HANDLE output_read = nullptr;
  HANDLE output_write = nullptr;
  if (!CreatePipe(&output_read, &output_write, &inherit, 0)) {
    throw Refusal(kRefusedStatus, "no pipe for the client's output (" + SystemErrorText(GetLastError()) + ").");
  }
  Handle output(output_read);
  Handle client_output(output_write);
  SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = client_input.get();
  startup.hStdOutput = client_output.get();
  startup.hStdError = client_output.get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(client.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw Refusal(kRefusedStatus,
                  "the VPN client " + shown_client + " can't be started (" + SystemErrorText(GetLastError()) + ").");
  }
  const Handle client_process(process.hProcess);
  const Handle client_thread(process.hThread);
  client_input.Reset();
  client_output.Reset();

  const HANDLE console_input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD console_mode = 0;
  const bool console = GetConsoleMode(console_input, &console_mode) != 0;
  if (console) {
    SetConsoleMode(console_input, (console_mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
  }
  auto* copier_feed = new std::shared_ptr<Feed>(feed);  // the thread's to delete
  const Handle copier(CreateThread(nullptr, 0, CopyUserLines, copier_feed, 0, nullptr));
  if (!copier.valid()) {
    delete copier_feed;
    feed->End();  // nobody can answer the client's questions
  }

  LoginWatch watch;
  const HANDLE shown = GetStdHandle(STD_OUTPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(output.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    const bool refused = watch.Refused();
    const std::string_view passed = watch.Pass(std::string_view(buffer, got));
    DWORD written = 0;
    if (!passed.empty()) WriteFile(shown, passed.data(), static_cast<DWORD>(passed.size()), &written, nullptr);
    // The client would ask the user for the password now: its question finds
    // the end of its input.
    if (!refused && watch.Refused()) feed->End();
  }
  WaitForSingleObject(client_process.get(), INFINITE);
  if (console) SetConsoleMode(console_input, console_mode);
  ClientEnd end;
  GetExitCodeProcess(client_process.get(), &end.code);
  end.refused = watch.Refused();
  if (end.refused) end.message = watch.RefusalMessage(user);
  return end;
}

}  // namespace morvane::connect
