// The admin tool's terminal on Windows: the console's input mode for echo.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "core/exceptions.h"
#include "core/system_win32.h"
#include "admin/console.h"

namespace morvane::admin {

namespace {

// What the Ctrl-C handler needs to give the console its echo back.
HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;

BOOL WINAPI RestoreOnBreak(DWORD) {
  SetConsoleMode(console_input, saved_mode);
  return FALSE;  // let the default handler end the program
}

// Echo off for as long as it lives.
class EchoOff {
 public:
  EchoOff() {
    console_input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(console_input, &saved_mode)) {
      throw Exception("can't read the console's mode: " + SystemErrorText(GetLastError()));
    }
    SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
    if (!SetConsoleMode(console_input, (saved_mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT)) {
      DWORD error = GetLastError();
      SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
      throw Exception("can't turn the console's echo off: " + SystemErrorText(error));
    }
  }
  ~EchoOff() {
    SetConsoleMode(console_input, saved_mode);
    SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace

bool StdinIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool StdoutIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

Text ReadHiddenLine(std::string_view prompt) {
  Text line;
  {
    // Echo goes off before the prompt shows, so nothing typed after it is seen.
    EchoOff echo_off;
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);
    for (;;) {
      char c;
      DWORD got = 0;
      if (!ReadConsoleA(console_input, &c, 1, &got, nullptr)) {
        throw Exception("can't read the console: " + SystemErrorText(GetLastError()));
      }
      if (got == 0 || c == '\n') break;
      line += c;
    }
  }
  std::fputs("\n", stderr);  // the Enter the user typed was not echoed
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {
UINT console_output_code_page = 0;
UINT console_input_code_page = 0;
void RestoreConsoleCodePages() {
  SetConsoleOutputCP(console_output_code_page);
  SetConsoleCP(console_input_code_page);
}
}  // namespace

// A password typed on the console must reach the settings file in the code
// page the launcher sends it in, not the console's OEM one.
void ShowAnsiTextOnConsole() {
  console_output_code_page = GetConsoleOutputCP();
  console_input_code_page = GetConsoleCP();
  if (console_output_code_page == 0 || console_input_code_page == 0) return;  // no console
  if (console_output_code_page == GetACP() && console_input_code_page == GetACP()) return;
  SetConsoleOutputCP(GetACP());
  SetConsoleCP(GetACP());
  std::atexit(RestoreConsoleCodePages);
}

void UseBinaryStdout() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace morvane::admin
