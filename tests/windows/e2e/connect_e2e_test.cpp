// End to end: the Windows sample template as users get it, with the real
// launcher, the shell's cmd, the connect helper, and a stand-in for the VPN
// client that records what reaches it (vpn_standin.cpp). Each site gets a
// Program Files of its own, which the programs find through the environment
// the test hands them.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <iostream>
#include <string>
#include <vector>

#include "core/scramble.h"
#include "tests/windows/e2e/e2e_support.h"

namespace morvane {
namespace {

constexpr char kSite[] = "vpn.example.com";

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

std::string SuiteFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return FolderOf(path);
}

using morvane::Utf8;
std::string Utf8(const std::string& ansi) { return Utf8(Wide(ansi)); }

// The files in `folder` with their sizes, "NAME SIZE" a line, as the
// stand-in lists the temp folder.
std::string Listing(const std::string& folder) {
  std::string listing;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return listing;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") listing += name + " " + std::to_string(found.nFileSizeLow) + "\n";
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return listing;
}

// Whether a listing names the script, or any file with bytes in it.
bool HoldsAScript(const std::string& listing) {
  for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = listing.substr(at, end - at);
    if (line.rfind("logon.cmd ", 0) == 0 || line.substr(line.rfind(' ') + 1) != "0") return true;
  }
  return false;
}

// Ends every process of the prefix named `name`, as closing the console
// ends the programs in it.
void EndProcesses(const char* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, name) != 0) continue;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, kPatience);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

// Closing the session's console: every program in it ends at once.
void CloseConsole() {
  for (const char* name : {"openconnect.exe", "vpncli.exe", "morvane-connect.exe", "cmd.exe"}) EndProcesses(name);
}

// The text of the console that `program` runs in, read by attaching to it.
std::wstring ConsoleTextOf(const char* program) {
  std::wstring text;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, program) != 0) continue;
    FreeConsole();
    if (!AttachConsole(entry.th32ProcessID)) continue;
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
      std::wstring cells(static_cast<std::size_t>(info.dwSize.X) * static_cast<std::size_t>(info.dwSize.Y), L' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, 0}, &read);
      text += cells.substr(0, read);
    }
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    FreeConsole();
  }
  CloseHandle(snapshot);
  // One line of spaces between words, as the console wraps them.
  std::wstring squeezed;
  for (wchar_t c : text) {
    if (c != L' ' || squeezed.empty() || squeezed.back() != L' ') squeezed += c;
  }
  return squeezed;
}

// Runs `action` attached to the console that `program` runs in, as a
// program of that console would; false when there is none.
template <typename Action>
bool InConsoleOf(const char* program, Action action) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool done = false;
  for (BOOL more = Process32First(snapshot, &entry); more && !done; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, program) != 0) continue;
    FreeConsole();
    if (!AttachConsole(entry.th32ProcessID)) continue;
    action();
    done = true;
    FreeConsole();
  }
  CloseHandle(snapshot);
  return done;
}

// Types `keys` into the console of `program`, as the user's keyboard does.
bool TypeIntoConsole(const char* program, const std::wstring& keys) {
  return InConsoleOf(program, [&] {
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    std::vector<INPUT_RECORD> records;
    for (wchar_t key : keys) {
      for (BOOL down : {TRUE, FALSE}) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.bKeyDown = down;
        record.Event.KeyEvent.wRepeatCount = 1;
        record.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
        record.Event.KeyEvent.uChar.UnicodeChar = key;
        records.push_back(record);
      }
    }
    DWORD written = 0;
    WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written);
    CloseHandle(input);
  });
}

// Ctrl+C in the console of `program`: every program of that console gets
// it (this one ignores it).
bool CtrlCInConsoleOf(const char* program) {
  return InConsoleOf(program, [] {
    SetConsoleCtrlHandler(nullptr, TRUE);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
}

// A computer with Morvane installed: a Program Files of its own holding the
// connect helper and the client's stand-in, the launcher deployed with a
// template, and the user's temp folder.
class Computer {
 public:
  // `client` is where the template expects the client, below Program Files.
  Computer(const char* template_name, const std::string& client) {
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    folder_ = std::string(temp) + "morvane-connect-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(counter++);
    program_files_ = folder_ + "\\Program Files";
    deployment_ = folder_ + "\\Morvane site";
    temp_ = folder_ + "\\temp";
    for (const std::string& made : {folder_, program_files_, program_files_ + "\\Morvane", deployment_,
                                    program_files_ + "\\" + FolderOf(client)}) {
      CreateDirectoryA(made.c_str(), nullptr);
    }
    MakeOwnFolder(temp_);
    const std::string build = FolderOf(FolderOf(g_program));
    EXPECT_TRUE(CopyFileA((build + "\\connect-helper\\morvane-connect.exe").c_str(),
                          (program_files_ + "\\Morvane\\morvane-connect.exe").c_str(), FALSE));
    EXPECT_TRUE(CopyFileA((SuiteFolder() + "\\morvane_vpn_standin.exe").c_str(),
                          (program_files_ + "\\" + client).c_str(), FALSE));
    client_ = program_files_ + "\\" + client;
    EXPECT_TRUE(CopyFileA(g_program.c_str(), (deployment_ + "\\morvane.exe").c_str(), FALSE));
    EXPECT_TRUE(
        CopyFileA((SuiteFolder() + "\\" + template_name).c_str(), (deployment_ + "\\logon.tpl").c_str(), FALSE));
  }
  ~Computer() {
    CloseConsole();
    RemoveTree(folder_);
  }

  void StorePassword(const std::string& password) {
    EXPECT_TRUE(WriteBytes(deployment_ + "\\morvane.ini", "[Options]\r\nFWsite=" + std::string(kSite) +
                                                              "\r\nskript=logon.tpl\r\n\r\n[user]\r\n" + UserName() +
                                                              "=" + UnscrambleText(password) + "\r\n"));
  }

  // Starts the launcher as the user would, with the client's stand-in told
  // to end as `mode` says; returns the stand-in's record folder. The
  // launcher ends with 0 only when it wrote the script and handed it on.
  std::string Start(const std::string& mode) {
    const std::string record = folder_ + "\\record-" + std::to_string(runs_++);
    CreateDirectoryA(record.c_str(), nullptr);
    SetEnvironmentVariableA("ProgramFiles", program_files_.c_str());
    SetEnvironmentVariableA("ProgramW6432", program_files_.c_str());
    SetEnvironmentVariableA("TEMP", temp_.c_str());
    SetEnvironmentVariableA("MORVANE_STANDIN_RECORD", record.c_str());
    SetEnvironmentVariableA("MORVANE_STANDIN_MODE", mode.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::string exe = deployment_ + "\\morvane.exe";
    if (!CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, temp_.c_str(), &startup, &process)) {
      ADD_FAILURE() << "cannot start " << exe << " (error " << GetLastError() << ")";
      return record;
    }
    DWORD code = 99;
    if (WaitForSingleObject(process.hProcess, kPatience) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the launcher did not end: it shows an error";
      TerminateProcess(process.hProcess, 99);
    }
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return record;
  }

  static bool Started(const std::string& record, DWORD patience = kPatience) {
    return WaitUntil([&] { return Exists(record + "\\started"); }, patience);
  }
  // Waits until the session's cmd has ended and left the temp folder empty.
  bool TempFolderEmpty() const {
    return WaitUntil([&] { return Listing(temp_).empty(); });
  }

  // The stand-in's command line as the helper must give it: fixed options,
  // the user and the site.
  std::string ExpectedCommandLine() const {
    return "\"" + Utf8(client_) + "\" --non-inter --passwd-on-stdin --user=" + Utf8(UserName()) + " -- " + kSite;
  }

  const std::string& temp() const { return temp_; }

 private:
  std::string folder_, program_files_, deployment_, temp_, client_;
  int runs_ = 0;
};

struct PasswordRow {
  const char* what;
  std::string password;  // bytes of Windows-1252
};

// The passwords the old sample lost or leaked, and the edges of the rest.
std::vector<PasswordRow> PasswordTable() {
  std::string longest;
  // 255 bytes: printable ASCII and the code page's letters, minus the bytes
  // the build's key scrambles into a line end or the reader's trimming.
  for (int byte = 0x20; longest.size() < 255; byte = byte == 0xFF ? 0x20 : byte + 1) {
    if ((byte >= 0x7F && byte < 0xC0) || byte == 0x88 || byte == 0x8A) continue;
    longest += static_cast<char>(byte);
  }
  return {
      {"a quote ends the old sample's quoting", "x\" & echo PWNED> C:\\pwned1.txt & rem \""},
      {"percent signs, expanded by cmd", "50%off%now"},
      {"a variable's name", "a%PATH%b"},
      {"an argument's number", "p%0q"},
      {"a backslash at the end", "secret\\"},
      {"a lone quote", "ab\"cd"},
      {"Windows-1252 letters", "M\xFCller\x80\xE9\xDF"},
      {"cmd's operators", "a&b|c<d>e^f(g)h!i"},
      {"spaces at both ends", "  pass word  "},
      {"the template's label", ":morvane"},
      {"one byte", "x"},
      {"255 bytes", longest},
  };
}

TEST(ConnectEndToEnd, EveryPasswordReachesTheClientExactlyOnStandardInputAndOnNoCommandLine) {
  Computer computer("sample-logon.tpl", "OpenConnect\\openconnect.exe");
  for (const PasswordRow& row : PasswordTable()) {
    SCOPED_TRACE(row.what);
    computer.StorePassword(row.password);
    const std::string record = computer.Start("exit 0");
    ASSERT_TRUE(Computer::Started(record)) << "the client did not start";
    EXPECT_EQ(ReadBytes(record + "\\stdin.bin"), row.password + "\n");
    const std::string command_line = ReadBytes(record + "\\command_line.txt");
    EXPECT_EQ(command_line, computer.ExpectedCommandLine());
    const std::string temp = ReadBytes(record + "\\temp.txt");
    EXPECT_FALSE(HoldsAScript(temp)) << "when the client started, the temp folder held:\n" << temp;
    // Any process's: cmd's, the helper's, the client's. A password of a few
    // bytes would be found in any text.
    const std::string processes = ReadBytes(record + "\\processes.txt");
    EXPECT_NE(processes.find("morvane-connect.exe"), std::string::npos) << "no command lines read:\n" << processes;
    if (row.password.size() >= 4) {
      EXPECT_EQ(processes.find(Utf8(row.password)), std::string::npos) << processes;
    }
    EXPECT_TRUE(computer.TempFolderEmpty()) << Listing(computer.temp());
  }
  EXPECT_FALSE(Exists("C:\\pwned1.txt"));
}

// Closing the console is the normal way to end the VPN; the client may
// fail, or crash. The script went before the client started, so nothing is
// left whichever way the session ends.
TEST(ConnectEndToEnd, TheScriptIsGoneBeforeTheClientStartsHoweverTheSessionEnds) {
  Computer computer("sample-logon.tpl", "OpenConnect\\openconnect.exe");
  computer.StorePassword("geheim42");
  for (const char* mode : {"wait", "exit 1", "crash"}) {
    SCOPED_TRACE(mode);
    const std::string record = computer.Start(mode);
    ASSERT_TRUE(Computer::Started(record));
    EXPECT_FALSE(HoldsAScript(ReadBytes(record + "\\temp.txt"))) << ReadBytes(record + "\\temp.txt");
    EXPECT_EQ(ReadBytes(record + "\\stdin.bin"), "geheim42\n");
    if (std::string(mode) != "wait") {
      // The helper says so, and the script's pause keeps the console open.
      EXPECT_TRUE(WaitUntil([] {
        return ConsoleTextOf("cmd.exe").find(L"the VPN connection failed") != std::wstring::npos;
      })) << "console: "
          << Utf8(ConsoleTextOf("cmd.exe"));
    }
    CloseConsole();
    EXPECT_TRUE(computer.TempFolderEmpty()) << Listing(computer.temp());
  }
}

// A question of the server's after the password: the client asks it, the
// user types the answer into the console, unechoed, and the client gets it
// as its next line.
TEST(ConnectEndToEnd, AQuestionAfterThePasswordIsAnsweredInTheConsole) {
  Computer computer("sample-logon.tpl", "OpenConnect\\openconnect.exe");
  computer.StorePassword("geheim42");
  const std::string record = computer.Start("ask");
  ASSERT_TRUE(Computer::Started(record));
  EXPECT_EQ(ReadBytes(record + "\\stdin.bin"), "geheim42\n");
  std::wstring console;
  ASSERT_TRUE(WaitUntil([&] {
    console = ConsoleTextOf("cmd.exe");
    return console.find(L"Please enter your OTP password. Code:") != std::wstring::npos;
  })) << "console: "
      << Utf8(console);
  ASSERT_TRUE(TypeIntoConsole("cmd.exe", L"424242\r"));
  EXPECT_TRUE(WaitUntil([&] { return Exists(record + "\\answer.bin"); }));
  EXPECT_EQ(ReadBytes(record + "\\answer.bin"), "424242\n");
  // The session runs on: the console still shows what it showed.
  console = ConsoleTextOf("cmd.exe");
  EXPECT_NE(console.find(L"Code:"), std::wstring::npos) << Utf8(console);
  EXPECT_EQ(console.find(L"424242"), std::wstring::npos) << Utf8(console);
  WriteBytes(record + "\\release", "");
  EXPECT_TRUE(computer.TempFolderEmpty()) << Listing(computer.temp());
}

// The server refuses the stored password: the client's question for it never
// reaches the user, nothing the user types reaches the client, and the
// helper says what happened.
TEST(ConnectEndToEnd, ARefusedPasswordIsSaidOnceAndNotAskedFor) {
  Computer computer("sample-logon.tpl", "OpenConnect\\openconnect.exe");
  computer.StorePassword("geheim42");
  const std::string record = computer.Start("refuse");
  ASSERT_TRUE(Computer::Started(record));
  const std::wstring message =
      L"the VPN server refused the stored password for " + Wide(UserName()) + L". Ask your administrator";
  std::wstring console;
  EXPECT_TRUE(WaitUntil([&] {
    console = ConsoleTextOf("cmd.exe");
    return console.find(message) != std::wstring::npos;
  })) << "console: "
      << Utf8(console);
  EXPECT_NE(console.find(L"Login failed."), std::wstring::npos) << Utf8(console);
  EXPECT_EQ(console.find(L"Password:"), std::wstring::npos) << Utf8(console);
  EXPECT_EQ(ReadBytes(record + "\\asked-again.bin"), "end of input");
  CloseConsole();
  EXPECT_TRUE(computer.TempFolderEmpty()) << Listing(computer.temp());
}

// Ctrl+C in the console: the client logs off, and the helper, which gets
// it too, stays to relay the client's last words and its exit code.
TEST(ConnectEndToEnd, CtrlCEndsTheClientWhichTheHelperOutlives) {
  Computer computer("sample-logon.tpl", "OpenConnect\\openconnect.exe");
  computer.StorePassword("geheim42");
  const std::string record = computer.Start("wait");
  ASSERT_TRUE(Computer::Started(record));
  ASSERT_TRUE(CtrlCInConsoleOf("cmd.exe"));
  EXPECT_TRUE(WaitUntil([&] { return Exists(record + "\\ctrl-c"); })) << "the client got no Ctrl+C";
  EXPECT_EQ(ReadBytes(record + "\\ctrl-c"), "the helper runs");
  EXPECT_TRUE(computer.TempFolderEmpty()) << Listing(computer.temp());
}

// The first session's cmd may still hold its script open; the helper moved
// it out of the way, so the launcher writes the next one at once.
TEST(ConnectEndToEnd, ASecondStartWhileASessionRunsWorks) {
  Computer computer("sample-logon.tpl", "OpenConnect\\openconnect.exe");
  computer.StorePassword("erstes");
  const std::string first = computer.Start("wait");
  ASSERT_TRUE(Computer::Started(first));
  computer.StorePassword("zweites");
  const std::string second = computer.Start("exit 0");
  ASSERT_TRUE(Computer::Started(second));
  EXPECT_EQ(ReadBytes(second + "\\stdin.bin"), "zweites\n");
  EXPECT_FALSE(HoldsAScript(ReadBytes(second + "\\temp.txt"))) << ReadBytes(second + "\\temp.txt");
  WriteBytes(first + "\\release", "");
  EXPECT_TRUE(computer.TempFolderEmpty()) << Listing(computer.temp());
}

// What the user reads in the console when there is nothing to connect with;
// the client is not started, and the script is gone all the same.
TEST(ConnectEndToEnd, NoStoredPasswordAndNoClientAreSaidPlainly) {
  struct Row {
    const char* what;
    const char* client;  // where the client is, below Program Files
    const char* password;
    std::wstring message;
  } rows[] = {
      {"no password stored", "OpenConnect\\openconnect.exe", "",
       L"no password is stored for the user '" + Wide(UserName()) + L"'"},
      {"no client", "Elsewhere\\openconnect.exe", "geheim42", L"openconnect.exe, is not installed on this computer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Computer computer("sample-logon.tpl", row.client);
    computer.StorePassword(row.password);
    const std::string record = computer.Start("exit 0");
    std::wstring console;
    EXPECT_TRUE(WaitUntil([&] {
      console = ConsoleTextOf("cmd.exe");
      return console.find(row.message) != std::wstring::npos;
    })) << "console: "
        << Utf8(console);
    EXPECT_FALSE(Computer::Started(record, 500)) << "the client was started";
    CloseConsole();
    EXPECT_TRUE(computer.TempFolderEmpty()) << Listing(computer.temp());
  }
}

// The sample before the helper, through the same table: it hands the
// password to the client on the command line, where cmd has parsed it,
// and keeps the script while the client runs. Printed for the record.
TEST(ConnectEndToEnd, TheOldSampleFailsTheSameTable) {
  Computer computer("old-sample-logon.tpl", "Example VPN\\vpncli.exe");
  int exact = 0, on_stdin = 0, script_kept = 0, started = 0;
  std::cout << "old sample: password | client started | -password argument exact | on stdin | script there\n";
  for (const PasswordRow& row : PasswordTable()) {
    computer.StorePassword(row.password);
    const std::string record = computer.Start("exit 0");
    const bool ran = Computer::Started(record, 5000);
    // The client's arguments: connect SITE -user USER -password PASSWORD.
    std::string argv = ReadBytes(record + "\\argv.txt");
    std::vector<std::string> args;
    for (std::size_t at = 0, end; (end = argv.find('\n', at)) != std::string::npos; at = end + 1) {
      args.push_back(argv.substr(at, end - at));
    }
    const bool argument_exact = args.size() == 7 && args[6] == Utf8(row.password);
    const bool stdin_exact = ReadBytes(record + "\\stdin.bin") == row.password + "\n";
    const bool kept = HoldsAScript(ReadBytes(record + "\\temp.txt"));
    started += ran;
    exact += argument_exact;
    on_stdin += stdin_exact;
    script_kept += kept;
    std::cout << "  " << row.what << " | " << (ran ? "yes" : "no") << " | " << (argument_exact ? "yes" : "NO") << " | "
              << (stdin_exact ? "yes" : "no") << " | " << (kept ? "YES" : "no") << "\n";
    CloseConsole();
    WaitUntil([&] { return Listing(computer.temp()).empty(); }, 2000);
  }
  const bool injected = Exists("C:\\pwned1.txt");
  DeleteFileA("C:\\pwned1.txt");
  std::cout << "old sample: " << exact << " of " << PasswordTable().size() << " exact on the command line, " << on_stdin
            << " on standard input, the script there at the client's start " << script_kept << " of " << started
            << " times, the quote's command run: " << (injected ? "yes" : "no") << "\n";
  EXPECT_EQ(on_stdin, 0);
  EXPECT_LT(exact, static_cast<int>(PasswordTable().size()));
  EXPECT_EQ(script_kept, started);
  EXPECT_TRUE(injected);
}

}  // namespace
}  // namespace morvane
