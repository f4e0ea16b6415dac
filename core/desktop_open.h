#pragma once

// Opening the logon script in the launcher's own process, through GIO, the
// library the desktops' openers use: a module of its own (desktop_open_gio.cpp),
// so that the program loads GIO only when it opens a script, not at exec.
// Shared by the module and the system that loads it (system_posix.cpp).

namespace morvane {

// The module's file name; the program finds it through its run path: beside
// the installed program, in the build folder for a build.
inline constexpr char kDesktopOpenModule[] = "morvane-open.so";

// The module's one entry, by name.
inline constexpr char kDesktopOpenEntry[] = "MorvaneOpenLogonScript";

// The file type the package installs for the logon script; only a file GIO
// finds to be of this type is opened in process, any other is left to
// xdg-open.
inline constexpr char kLogonScriptType[] = "application/x-morvane-logon-script";

// Opens `path` with the application the user's or the administrator's
// associations choose for its type. `terminal`, when not null, is the
// command line prefix that runs an application needing a terminal (the
// generic opener's choice); null lets GIO choose, as the desktop's own opener
// does. Returns false, having started nothing, when the file is not of the
// logon script's type, no application is associated, or GIO can't start it.
using OpenLogonScriptFunction = bool (*)(const char* path, const char* terminal);

}  // namespace morvane
