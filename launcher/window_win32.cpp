// The main window and error boxes on Win32, through the ANSI calls, except
// where a path's text is shown: the application title, which is UTF-8 as
// every path of Win32System is. The only file of the program that includes
// windows.h.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "launcher/error_display.h"
#include "launcher/window.h"
#include "core/system_win32.h"

namespace morvane {

namespace {

constexpr char kApplicationClass[] = "MorvaneApplication";
constexpr char kMainClass[] = "Tfmain";
// Not IDOK or IDCANCEL: the dialog manager sends those for Enter and Escape
// when no button is the default, and the button is not the cancel button.
constexpr int kStartId = 100;

// The design's resolution and the text height of its font there.
constexpr int kDesignDpi = 96;
constexpr int kDesignTextHeight = 13;
constexpr int kDesignFontHeight = -11;
constexpr char kFontFace[] = "MS Sans Serif";

// A tool window: small caption, Close only, fixed size.
constexpr DWORD kMainStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kMainExStyle = WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE;
// The application window is never larger than 0 x 0: it is there for the
// task-bar button, which shows its caption, and to own the other windows.
constexpr DWORD kApplicationStyle = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;

class Win32MainWindow final : public Window {
 public:
  // `system` gets the main window as the owner of the shell's requests.
  explicit Win32MainWindow(Win32System& system) : instance_(GetModuleHandleA(nullptr)), system_(system) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    if (startup.dwFlags & STARTF_USESHOWWINDOW) show_command_ = startup.wShowWindow;
  }

  ~Win32MainWindow() override {
    // Destroying the application window takes the windows it owns along.
    if (app_ != nullptr) DestroyWindow(app_);
    if (font_ != nullptr) DeleteObject(font_);
    UnregisterClassA(kMainClass, instance_);
    UnregisterClassW(WideFromAnsi(kApplicationClass).c_str(), instance_);
    if (com_initialised_) CoUninitialize();
  }

  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  // What exists before the program's own code runs: COM for the shell's
  // extensions, and the application window, captioned with the application
  // title.
  bool Open(Text& problem) {
    com_initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    HICON icon = LoadIconA(instance_, "MAINICON");
    HICON small_icon = static_cast<HICON>(LoadImageA(instance_, "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    // The application window is a wide window: its caption is the title,
    // which may hold what the ANSI code page can't.
    WNDCLASSEXW application_class{};
    application_class.cbSize = sizeof application_class;
    application_class.lpfnWndProc = ApplicationProc;
    application_class.hInstance = instance_;
    application_class.hIcon = icon;
    application_class.hIconSm = small_icon;
    const std::wstring application_class_name = WideFromAnsi(kApplicationClass);
    application_class.lpszClassName = application_class_name.c_str();
    if (RegisterClassExW(&application_class) == 0 || !Register(kMainClass, MainProc, icon, small_icon)) {
      return Fail(problem, "cannot register the window classes");
    }
    // The executable's name as Windows reports it, with no OEM conversion:
    // that would garble every name with a byte above 0x7F.
    const std::wstring title = WidePath(ApplicationTitle(system_.ExecutablePath(), system_.PathDelimiters()));
    app_ = CreateWindowExW(0, application_class_name.c_str(), title.c_str(), kApplicationStyle,
                           GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr,
                           instance_, this);
    if (app_ == nullptr) return Fail(problem, "cannot create the application window");
    // It is minimised and restored, never sized or maximised.
    DeleteMenu(GetSystemMenu(app_, FALSE), SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(GetSystemMenu(app_, FALSE), SC_SIZE, MF_BYCOMMAND);
    return true;
  }

  void Create(WindowEvents& events) override {
    events_ = &events;
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    font_ = CreateFontA(MulDiv(kDesignFontHeight, dpi, kDesignDpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, kFontFace);
    // At another resolution the sizes grow with the font's text height, so
    // the caption keeps fitting its button; at the design's the design holds.
    int text_height = kDesignTextHeight;
    if (dpi != kDesignDpi && font_ != nullptr) {
      HGDIOBJ old = SelectObject(screen, font_);
      SIZE size;
      if (GetTextExtentPoint32A(screen, "0", 1, &size) && size.cy > 0) text_height = size.cy;
      SelectObject(screen, old);
    }
    ReleaseDC(nullptr, screen);
    auto scale = [text_height](int value) { return MulDiv(value, text_height, kDesignTextHeight); };

    RECT outer = {0, 0, scale(kClientWidth), scale(kClientHeight)};
    AdjustWindowRectEx(&outer, kMainStyle, FALSE, kMainExStyle);
    main_ = CreateWindowExA(kMainExStyle, kMainClass, kWindowCaption, kMainStyle, 0, 0, outer.right - outer.left,
                            outer.bottom - outer.top, app_, nullptr, instance_, this);
    if (main_ == nullptr) return;
    // Fixed size and no minimise: the system menu offers move and close.
    HMENU menu = GetSystemMenu(main_, FALSE);
    for (UINT command : {SC_MINIMIZE, SC_MAXIMIZE, SC_SIZE, SC_RESTORE}) DeleteMenu(menu, command, MF_BYCOMMAND);

    // First child, so first in the tab order; a plain push button that is
    // the default only while it has the focus (see WM_ACTIVATE).
    start_ = CreateWindowExA(0, "BUTTON", kStartCaption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                             scale(kStartLeft), scale(kStartTop), scale(kStartWidth), scale(kStartHeight), main_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStartId)), instance_, nullptr);
    if (start_ != nullptr && font_ != nullptr) SendMessageA(start_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    system_.SetOwnerWindow(main_);
  }

  bool AwaitFirstShow() override {
    if (show_command_ != SW_SHOWMINNOACTIVE || closed_) return !closed_;
    // Only the application goes to the task bar; the main window waits.
    ShowWindow(app_, SW_SHOWMINNOACTIVE);
    while (!closed_ && IsIconic(app_)) {
      MSG message;
      if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
        Close();
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    return !closed_;
  }

  void Show() override {
    if (main_ == nullptr) return;
    if (!shown_) {
      shown_ = true;
      Centre();
      if (!IsWindowVisible(app_)) ShowWindow(app_, SW_SHOWNOACTIVATE);
      ShowWindow(main_, show_command_ == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    } else {
      ShowWindow(main_, SW_SHOW);
    }
    // Drawn now: a window closed during its first show is gone again before
    // the run cycle would get round to painting it.
    RedrawWindow(main_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }

  void RunLoop() override {
    MSG message;
    if (closed_) {
      // Closed during the first show: let what is queued for it (its
      // drawing among it) be handled once, then end.
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) && message.message != WM_QUIT) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      DestroyMain();
      return;
    }
    // Without a window nothing could ever end the loop.
    if (main_ == nullptr) return;
    in_loop_ = true;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      // Tab, Space and Enter reach the button as in a dialog.
      if (main_ != nullptr && IsDialogMessageA(main_, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    in_loop_ = false;
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (in_loop_) {
      DestroyMain();
      PostQuitMessage(0);
    }
    if (events_ != nullptr) events_->Closed();
  }

  void ErrorBox(const Text& text, const Text& title) override {
    // The box disables its owner; the program's other windows are disabled
    // here, so the box is modal to the whole program.
    ++boxes_up_;
    std::vector<HWND> disabled;
    EnumThreadWindows(GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(&disabled));
    HWND active = GetActiveWindow();
    // The text is the run time's, in the ANSI code page; the title is a
    // path's, in UTF-8.
    MessageBoxW(app_, WideFromAnsi(text).c_str(), WidePath(title).c_str(), MB_OK | MB_ICONERROR);
    for (auto window = disabled.rbegin(); window != disabled.rend(); ++window) EnableWindow(*window, TRUE);
    if (active != nullptr && IsWindow(active) && IsWindowVisible(active)) SetActiveWindow(active);
    --boxes_up_;
  }

 private:
  bool Register(const char* name, WNDPROC procedure, HICON icon, HICON small_icon) {
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance_;
    window_class.hIcon = icon;
    window_class.hIconSm = small_icon;
    window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    window_class.lpszClassName = name;
    return RegisterClassExA(&window_class) != 0;
  }

  static bool Fail(Text& problem, const char* what) {
    problem = Text(what) + ": " + SystemErrorText(GetLastError());
    return false;
  }

  // The whole primary screen, without regard to the task bar, and the outer
  // size of the window.
  void Centre() {
    RECT rect;
    GetWindowRect(main_, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int left = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    const int top = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    SetWindowPos(main_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void DestroyMain() {
    if (main_ == nullptr) return;
    HWND main = main_;
    main_ = nullptr;
    start_ = nullptr;
    system_.SetOwnerWindow(nullptr);
    DestroyWindow(main);
  }

  // Windows on screen that take input; the application window is left to
  // the box, which disables its owner itself.
  static BOOL CALLBACK DisableOther(HWND window, LPARAM disabled) {
    char name[sizeof kApplicationClass + 1];
    if (IsWindowVisible(window) && IsWindowEnabled(window) &&
        !(GetClassNameA(window, name, sizeof name) > 0 && lstrcmpA(name, kApplicationClass) == 0)) {
      EnableWindow(window, FALSE);
      reinterpret_cast<std::vector<HWND>*>(disabled)->push_back(window);
    }
    return TRUE;
  }

  static Win32MainWindow* Self(HWND window, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Win32MainWindow*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      return self;
    }
    return reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  }

  static LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Win32MainWindow* self = Self(window, message, lparam);
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
      case WM_CLOSE:
        // Closing the application from its task-bar button closes the main window.
        if (self->boxes_up_ == 0) self->Close();
        return 0;
      case WM_SETFOCUS:
        // Activated from the task bar: the keyboard belongs to the main
        // window, since this one takes no room on screen.
        if (self->main_ != nullptr && IsWindowVisible(self->main_) && IsWindowEnabled(self->main_)) {
          SetFocus(self->start_ != nullptr ? self->start_ : self->main_);
        }
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Win32MainWindow* self = Self(window, message, lparam);
    if (self == nullptr) return DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wparam) == kStartId && HIWORD(wparam) == BN_CLICKED) self->events_->StartClicked();
        return 0;
      case WM_ACTIVATE:
        // The button is the window's only control, so it always has the
        // focus, and a focused button is the default: Enter presses it, as
        // in the design's toolkit, and it is drawn so. Inactive, it is
        // neither.
        if (self->start_ != nullptr) {
          const bool active = LOWORD(wparam) != WA_INACTIVE;
          if (active) SetFocus(self->start_);
          SendMessageA(self->start_, BM_SETSTYLE, active ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
        }
        return 0;
      case DM_GETDEFID:
        // What the dialog manager asks when Enter is pressed.
        if (self->start_ != nullptr && GetFocus() == self->start_) return MAKELRESULT(kStartId, DC_HASDEFID);
        return 0;
      case WM_CLOSE:
        // While a box is up the window is disabled and can't be closed.
        if (self->boxes_up_ == 0) self->Close();
        return 0;
      default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
  }

  HINSTANCE instance_;
  Win32System& system_;
  int show_command_ = SW_SHOWNORMAL;
  bool com_initialised_ = false;
  HWND app_ = nullptr;
  HWND main_ = nullptr;
  HWND start_ = nullptr;
  HFONT font_ = nullptr;
  WindowEvents* events_ = nullptr;
  bool shown_ = false;
  bool closed_ = false;
  bool in_loop_ = false;
  int boxes_up_ = 0;
};

}  // namespace

NativeProgram OpenNativeProgram(Text& problem) {
  auto system = std::make_unique<Win32System>();
  auto window = std::make_unique<Win32MainWindow>(*system);
  if (!window->Open(problem)) window.reset();
  return {std::move(system), std::move(window)};
}

}  // namespace morvane
