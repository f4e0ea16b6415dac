// End to end: the real morvane.exe, copied into a deployment folder of its
// own, driven from outside as a user would drive it, through the windows it
// shows. Run under Wine on a display (run_e2e.sh):
//   morvane_launcher_e2e.exe PATH\morvane.exe [GoogleTest options]
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/scramble.h"
#include "tests/windows/e2e/e2e_support.h"

namespace morvane {

std::string g_program;

namespace {

constexpr char kFirewall[] = "vpn.example.com";
constexpr char kPassword[] = "geheim42";

// A key pressed and let go, as the keyboard sends it to the focus.
void PressKey(WORD key) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof input[0]);
}

// A deployment as users get it: the program under a name of the test's
// choosing, its settings file beside it, and a temp folder of its own.
class Deployment {
 public:
  explicit Deployment(const std::string& exe_name, const std::string& skript = "logon.tpl") {
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    folder_ =
        std::string(temp) + "morvane-e2e-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    CreateDirectoryA(folder_.c_str(), nullptr);
    temp_ = folder_ + "\\temp";
    MakeOwnFolder(temp_);
    exe_ = folder_ + "\\" + exe_name;
    EXPECT_TRUE(CopyFileA(g_program.c_str(), exe_.c_str(), FALSE)) << exe_;
    const std::string settings = exe_.substr(0, exe_.rfind('.')) + ".ini";
    EXPECT_TRUE(WriteBytes(settings, "[Options]\r\nFWsite=" + std::string(kFirewall) + "\r\nskript=" + skript +
                                         "\r\n\r\n[user]\r\n" + UserName() + "=" + UnscrambleText(kPassword) + "\r\n"));
  }
  ~Deployment() { RemoveTree(folder_); }

  // A template whose script writes the values it was given to the marker
  // file; line 2 is formatted with `line2` instead when it is given.
  void PutTemplate(const std::string& line2 = "echo %s %s %s>\"MARKER\"") {
    std::string second = line2;
    const std::size_t at = second.find("MARKER");
    if (at != std::string::npos) second.replace(at, 6, marker());
    EXPECT_TRUE(WriteBytes(
        folder_ + "\\logon.tpl",
        "@echo off\n" + second + "\nrem copied as it is: 100%\necho %1:s %0:s>>\"" + marker() + "\"\nexit\n"));
  }

  // What the marker holds once the script has run.
  static std::string Expected() {
    return std::string(kFirewall) + " " + UserName() + " " + kPassword + "\r\n" + UserName() + " " + kPassword + "\r\n";
  }
  bool ScriptRan() const {
    return WaitUntil([&] { return ReadBytes(marker()) == Expected(); });
  }

  const std::string& exe() const { return exe_; }
  const std::string& temp() const { return temp_; }
  std::string marker() const { return folder_ + "\\marker.txt"; }
  std::string script() const { return temp_ + "\\logon.cmd"; }

 private:
  std::string folder_, temp_, exe_;
};

// One run of the program, started in the temp folder (not its own) with the
// deployment's temp folder as "temp".
class Program {
 public:
  explicit Program(const Deployment& deployment, int show_command = -1) {
    SetEnvironmentVariableA("TEMP", deployment.temp().c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (show_command >= 0) {
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = static_cast<WORD>(show_command);
    }
    started_ = CreateProcessA(deployment.exe().c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                              deployment.temp().c_str(), &startup, &process_);
    EXPECT_TRUE(started_) << "cannot start " << deployment.exe() << " (error " << GetLastError() << ")";
  }
  ~Program() {
    if (!started_) return;
    if (Running()) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  bool Running() const { return started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit code, or -1 when the program is still running after `patience`.
  long ExitCode(DWORD patience = kPatience) const {
    if (!started_ || WaitForSingleObject(process_.hProcess, patience) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }

  // The program's top-level window of class `class_name` (and caption
  // `title` when given), visible or not; null when there is none.
  HWND Find(const char* class_name, const wchar_t* title = nullptr) const {
    WindowSearch search{process_.dwProcessId, class_name, title, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // Waits for the program's visible window of `class_name` and `title`.
  HWND WaitFor(const char* class_name, const wchar_t* title = nullptr) const {
    HWND window = nullptr;
    WaitUntil([&] {
      window = Find(class_name, title);
      return window != nullptr && IsWindowVisible(window);
    });
    return window;
  }

  HWND MainWindow() const { return Find("Tfmain"); }
  HWND ApplicationWindow() const { return Find("MorvaneApplication"); }
  // The error box, which is titled with the application title.
  HWND WaitForBox(const wchar_t* title) const { return WaitFor("#32770", title); }

  struct WindowSearch {
    DWORD pid;
    const char* class_name;
    const wchar_t* title;
    HWND found;
  };

  // EnumWindows' callback; a static member, since only a function declared
  // with the system's calling convention converts to WNDENUMPROC on 32-bit.
  static BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
    auto* wanted = reinterpret_cast<WindowSearch*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char name[64];
    if (pid != wanted->pid || GetClassNameA(window, name, sizeof name) == 0 ||
        lstrcmpA(name, wanted->class_name) != 0) {
      return TRUE;
    }
    if (wanted->title != nullptr && Text(window) != wanted->title) return TRUE;
    wanted->found = window;
    return FALSE;
  }

  static std::wstring Text(HWND window) {
    wchar_t text[1024];
    int length = GetWindowTextW(window, text, 1024);
    return std::wstring(text, static_cast<std::size_t>(length > 0 ? length : 0));
  }
  // A message box's text is its static control 0xFFFF.
  static std::wstring BoxText(HWND box) { return Text(GetDlgItem(box, 0xFFFF)); }
  // Presses the box's OK button and waits for the box to go.
  static void PressOk(HWND box) {
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); })) << "the box stays";
  }
  static HWND StartButton(HWND main) { return FindWindowExW(main, nullptr, L"Button", L"Start VPN"); }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(AppEndToEnd, SuccessOpensTheScriptWithTheShellAndEnds) {
  Deployment deployment("NetStart.Main.exe");
  deployment.PutTemplate();
  Program run(deployment);
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_TRUE(deployment.ScriptRan()) << "marker: " << ReadBytes(deployment.marker());
  // Written whole, then moved into place: nothing else is left.
  EXPECT_TRUE(Exists(deployment.script()));
  EXPECT_TRUE(WaitUntil([&] {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((deployment.temp() + "\\*.new").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);
    return false;
  })) << "a new script was left behind";
}

TEST(AppEndToEnd, MissingTemplateShowsTheErrorThenTheButtonRetries) {
  Deployment deployment("NetStart.Main.exe");
  Program run(deployment);
  HWND box = run.WaitForBox(L"Netstart");
  ASSERT_NE(box, nullptr) << "no error box titled with the application title";
  EXPECT_EQ(Program::BoxText(box), L"Datei nicht gefunden.");
  HWND main = run.MainWindow();
  ASSERT_NE(main, nullptr);
  // The box comes up before the window is on screen, owned by the
  // application window.
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(GetWindow(box, GW_OWNER), run.ApplicationWindow());
  Program::PressOk(box);

  ASSERT_EQ(run.WaitFor("Tfmain", L"Morvane"), main);
  {
    SCOPED_TRACE("the window as designed");
    const LONG style = GetWindowLongW(main, GWL_STYLE);
    const LONG ex_style = GetWindowLongW(main, GWL_EXSTYLE);
    EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 136);
    EXPECT_EQ(client.bottom, 70);
    // Centred on the whole screen by its outer size.
    RECT outer;
    GetWindowRect(main, &outer);
    EXPECT_EQ(outer.left, std::max(0L, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2));
    EXPECT_EQ(outer.top, std::max(0L, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2));

    HWND start = Program::StartButton(main);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(GetWindow(main, GW_CHILD), start) << "first in the tab order";
    RECT button;
    GetWindowRect(start, &button);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&button), 2);
    EXPECT_EQ(button.left, 25);
    EXPECT_EQ(button.top, 25);
    EXPECT_EQ(button.right - button.left, 75);
    EXPECT_EQ(button.bottom - button.top, 25);

    // Owned by the application window, which carries the application title
    // and takes no room on screen.
    HWND application = GetWindow(main, GW_OWNER);
    EXPECT_EQ(application, run.ApplicationWindow());
    EXPECT_EQ(Program::Text(application), L"Netstart");
    RECT place;
    GetWindowRect(application, &place);
    EXPECT_EQ(place.right - place.left, 0);
    EXPECT_EQ(place.bottom - place.top, 0);
  }
  Sleep(500);
  EXPECT_TRUE(run.Running()) << "the window should wait";
  EXPECT_FALSE(Exists(deployment.script()));

  // From the keyboard: activating the application, as its task-bar button
  // does, brings the main window forward with the focus on the button,
  // which is then the default. Escape does nothing; Enter and Space press
  // it, and each press fails again: a box, with the window disabled
  // meanwhile.
  HWND start = Program::StartButton(main);
  SetForegroundWindow(run.ApplicationWindow());
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }));
  EXPECT_TRUE(WaitUntil([&] { return (GetWindowLongW(start, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON; }))
      << "the focused button is not drawn as the default";
  PressKey(VK_ESCAPE);
  Sleep(500);
  EXPECT_EQ(run.Find("#32770"), nullptr) << "Escape pressed the button";
  EXPECT_TRUE(run.Running()) << "Escape ended the program";
  for (WORD key : {WORD{VK_RETURN}, WORD{VK_SPACE}}) {
    SCOPED_TRACE(key == VK_RETURN ? "Enter" : "Space");
    PressKey(key);
    box = run.WaitForBox(L"Netstart");
    ASSERT_NE(box, nullptr) << "the key did not press the button";
    EXPECT_EQ(Program::BoxText(box), L"Datei nicht gefunden.");
    EXPECT_FALSE(IsWindowEnabled(main));
    Program::PressOk(box);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }));
    // The window is active again, with the focus on its default button.
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == main; }));
  }

  // With the template in place the click writes the script, which the shell
  // runs, and the window stays.
  deployment.PutTemplate();
  PostMessageW(start, BM_CLICK, 0, 0);
  EXPECT_TRUE(deployment.ScriptRan()) << "marker: " << ReadBytes(deployment.marker());
  EXPECT_TRUE(Exists(deployment.script()));
  EXPECT_TRUE(run.Running());
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_EQ(run.Find("#32770"), nullptr) << "no box after a successful click";

  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.ExitCode(), 0);
}

TEST(AppEndToEnd, ErrorBoxesShowGermanTextsUnderTheApplicationTitle) {
  struct Row {
    const char* exe;       // the program's file name, in the ANSI code page
    const char* skript;    // the settings' template name
    const char* line2;     // the template's line 2; null for no template
    const wchar_t* title;  // the box's title
    const wchar_t* text;   // the box's text
  } rows[] = {
      // The name's "ü" stays as it is: no OEM conversion garbles it.
      {"Prüfung.exe", "logon.tpl", "echo %d", L"Prüfung", L"Format '%d' ungültig oder nicht kompatibel mit Argument."},
      // Ends with "'", so no "." is appended.
      {"VPN.Start.exe", "logon.tpl", "echo %s %s %s %s", L"Vpn", L"Kein Argument für Format '%s'"},
      // A folder that does not exist: error 3.
      {"Zugang.exe", "fehlt\\logon.tpl", nullptr, L"Zugang", L"Ungültiger Dateiname."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exe);
    Deployment deployment(row.exe, row.skript);
    if (row.line2 != nullptr) deployment.PutTemplate(row.line2);
    Program run(deployment);
    HWND box = run.WaitForBox(row.title);
    ASSERT_NE(box, nullptr) << "no error box with the expected title";
    EXPECT_EQ(Program::BoxText(box), row.text);
    Program::PressOk(box);
    HWND main = run.WaitFor("Tfmain", L"Morvane");
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.ExitCode(), 0);
  }
}

std::vector<std::wstring> ListW(const std::wstring& folder);

// A temp folder others may read (a shared one a policy set): the password
// is not written there, and the box says what it says for any folder the
// launcher may not use (the connect helper, docs/windows.md, says why).
TEST(AppEndToEnd, ATempFolderOthersMayReadGetsNoScript) {
  Deployment deployment("NetStart.Main.exe");
  deployment.PutTemplate();
  ASSERT_TRUE(RemoveDirectoryA(deployment.temp().c_str()));
  ASSERT_TRUE(MakeOwnFolder(Wide(deployment.temp()), L"(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;WD)"));
  Program run(deployment);
  HWND box = run.WaitForBox(L"Netstart");
  ASSERT_NE(box, nullptr) << "no error box";
  EXPECT_EQ(Program::BoxText(box), L"Dateizugriff verweigert.");
  EXPECT_TRUE(ListW(Wide(deployment.temp())).empty()) << "something was written";
  Program::PressOk(box);
  HWND main = run.WaitFor("Tfmain", L"Morvane");
  ASSERT_NE(main, nullptr);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.ExitCode(), 0);
}

TEST(AppEndToEnd, StartedMinimisedRunsOnlyWhenRestored) {
  Deployment deployment("NetStart.Main.exe");
  deployment.PutTemplate();
  Program run(deployment, SW_SHOWMINNOACTIVE);
  HWND application = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    application = run.ApplicationWindow();
    return application != nullptr && IsIconic(application);
  })) << "the application is not minimised";
  Sleep(1000);
  EXPECT_TRUE(run.Running());
  EXPECT_FALSE(Exists(deployment.script())) << "the start action ran before the restore";
  HWND main = run.MainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(IsWindowVisible(main));

  // What a click on the task-bar button does.
  PostMessageW(application, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_TRUE(deployment.ScriptRan()) << "marker: " << ReadBytes(deployment.marker());
}

std::vector<std::wstring> ListW(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Long(folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
      names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// The launcher deployed in a folder named `folder`, with the temp folder
// `temp` (inside the deployment's folder), under Windows-1252. The script
// names the marker by %TEMP%, which cmd expands in UTF-16, so the template
// itself stays in the code page. A script path longer than 259 characters
// is refused with the system's code for it before anything is written:
// neither the shell nor cmd could open it.
TEST(AppEndToEnd, FoldersOfAnyNameAndTheLongestScriptPath) {
  wchar_t temp_path[MAX_PATH];
  GetTempPathW(MAX_PATH, temp_path);
  const std::wstring base = std::wstring(temp_path) + L"morvane-e2e-wide-" + std::to_wstring(GetCurrentProcessId());
  struct Row {
    std::wstring folder;  // the deployment's, below `base`
    std::wstring temp;    // the temp folder's name in it; "*N": padded to a script path of N characters
    bool works;
  } rows[] = {
      {L"\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b\u044c",  // Пользователь
       L"\u0141\u00f3d\u017a \u017b\u00f3\u0142ty", true},                           // Łódź Żółty
      {L"\u0141\u00f3d\u017a \u017b\u00f3\u0142ty", L"Temp & \u00c4\u00f6\u00fc", true},
      {L"lang", L"*259", true},
      {L"lang", L"*260", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("temp ") + (row.temp[0] == L'*' ? "padded" : "named") + ", works " +
                 std::to_string(row.works));
    const std::wstring folder = base + L"\\" + row.folder;
    std::wstring temp = folder + L"\\";
    if (row.temp[0] == L'*') {
      const std::size_t script_length = std::stoul(row.temp.substr(1));
      temp += std::wstring(script_length - temp.size() - std::wstring(L"\\logon.cmd").size(), L't');
    } else {
      temp += row.temp;
    }
    CreateDirectoryW(base.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(Long(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(MakeOwnFolder(Long(temp))) << "error " << GetLastError();
    const std::wstring exe = folder + L"\\Zugang.exe";
    ASSERT_TRUE(CopyFileW(Wide(g_program).c_str(), exe.c_str(), FALSE));
    ASSERT_TRUE(WriteBytes(folder + L"\\Zugang.ini", "[Options]\r\nFWsite=" + std::string(kFirewall) +
                                                          "\r\nskript=logon.tpl\r\n[user]\r\n" + UserName() + "=" +
                                                          UnscrambleText(kPassword) + "\r\n"));
    ASSERT_TRUE(
        WriteBytes(folder + L"\\logon.tpl",
                    "@echo off\necho %s %s %s>\"%%TEMP%%\\marker.txt\"\nrem\necho %1:s %0:s>>\"%%TEMP%%\\marker."
                    "txt\"\nexit\n"));

    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
        << "error " << GetLastError();
    const DWORD pid = process.dwProcessId;
    if (row.works) {
      EXPECT_EQ(WaitForSingleObject(process.hProcess, kPatience), WAIT_OBJECT_0);
      DWORD code = 99;
      GetExitCodeProcess(process.hProcess, &code);
      EXPECT_EQ(code, 0u);
      EXPECT_TRUE(WaitUntil([&] { return ReadBytes(Long(temp + L"\\marker.txt")) == Deployment::Expected(); }))
          << "marker: " << ReadBytes(Long(temp + L"\\marker.txt"));
    } else {
      Program::WindowSearch search{pid, "#32770", L"Zugang", nullptr};
      HWND box = nullptr;
      EXPECT_TRUE(WaitUntil([&] {
        search.found = nullptr;
        EnumWindows(Program::MatchWindow, reinterpret_cast<LPARAM>(&search));
        box = search.found;
        return box != nullptr && IsWindowVisible(box);
      }));
      if (box != nullptr) {
        EXPECT_EQ(Program::BoxText(box), L"E/A-Fehler 206.");
        Program::PressOk(box);
      }
      EXPECT_TRUE(ListW(temp).empty()) << "something was written";
      TerminateProcess(process.hProcess, 0);
      WaitForSingleObject(process.hProcess, kPatience);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The script's cmd may still hold its folder for a moment.
    WaitUntil([&] {
      RemoveTree(folder);
      return GetFileAttributesW(Long(folder).c_str()) == INVALID_FILE_ATTRIBUTES;
    });
  }
  RemoveTree(base);
}

// The system's resolution, for the programs started while it is alive.
class ScopedLogPixels {
 public:
  explicit ScopedLogPixels(DWORD dpi) {
    RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                    nullptr);
    DWORD size = sizeof old_;
    had_old_ =
        RegQueryValueExA(key_, "LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS;
    RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
  }
  ~ScopedLogPixels() {
    if (had_old_) {
      RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
    } else {
      RegDeleteValueA(key_, "LogPixels");
    }
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_old_ = false;
};

// At each common display scale the window and its button grow with the
// resolution: the figures are the design's pixels times the scale, which
// the design's rule (the font's text height over 13) meets to within the
// rounding of a text height in whole pixels, a few per cent. Unscaled, or
// scaled twice, a row is off by a quarter or more.
TEST(AppEndToEnd, ScalesWithTheSystemResolution) {
  struct Row {
    DWORD dpi;  // 125 %, 150 %, 200 %
    int client_width, client_height, button_left, button_width, button_height;
  } rows[] = {
      {120, 170, 88, 31, 94, 31},
      {144, 204, 105, 38, 113, 38},
      {192, 272, 140, 50, 150, 50},
  };
  // Within 4 % (and a pixel) of the figure.
  auto close_to = [](int actual, int figure) { return std::abs(actual - figure) <= 1 + figure * 4 / 100; };
  for (const Row& row : rows) {
    SCOPED_TRACE("dpi " + std::to_string(row.dpi));
    ScopedLogPixels dpi(row.dpi);
    Deployment deployment("NetStart.Main.exe");
    Program run(deployment);
    HWND box = run.WaitForBox(L"Netstart");
    ASSERT_NE(box, nullptr);
    Program::PressOk(box);
    HWND main = run.WaitFor("Tfmain", L"Morvane");
    ASSERT_NE(main, nullptr);
    RECT client;
    GetClientRect(main, &client);
    RECT button;
    GetWindowRect(Program::StartButton(main), &button);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&button), 2);
    const int actual[] = {client.right, client.bottom, button.left, button.right - button.left,
                          button.bottom - button.top};
    const int figure[] = {row.client_width, row.client_height, row.button_left, row.button_width, row.button_height};
    const char* what[] = {"client width", "client height", "button left", "button width", "button height"};
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(close_to(actual[i], figure[i])) << what[i] << " " << actual[i] << ", not about " << figure[i];
    }
    // The button keeps the same margin left and above.
    EXPECT_EQ(button.left, button.top);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.ExitCode(), 0);
  }
}

TEST(AppEndToEnd, StartedMaximisedShowsTheWindowMaximised) {
  Deployment deployment("NetStart.Main.exe");
  Program run(deployment, SW_SHOWMAXIMIZED);
  HWND box = run.WaitForBox(L"Netstart");
  ASSERT_NE(box, nullptr);
  Program::PressOk(box);
  HWND main = run.WaitFor("Tfmain", L"Morvane");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(IsZoomed(main));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.ExitCode(), 0);
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvane_launcher_e2e PATH\\morvane.exe [GoogleTest options]\n");
    return 2;
  }
  morvane::g_program = argv[1];
  return RUN_ALL_TESTS();
}
