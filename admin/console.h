#pragma once

#include <string_view>

#include "core/trusted/text.h"

// The few things the admin tool needs from a terminal that differ between
// OSes. One implementation per OS: console_posix.cpp, console_win32.cpp.
namespace morvane::admin {

// True when standard input is an interactive terminal (a console on Windows).
bool StdinIsTerminal();

// True when standard output is one.
bool StdoutIsTerminal();

// Turns echo off, shows `prompt` on standard error and reads one line from
// the terminal on standard input; the echo is back on when it returns, throws,
// or the program is interrupted. The line end is not part of the result.
// Throws Exception when the terminal can't be read.
Text ReadHiddenLine(std::string_view prompt);

// Makes the console show and take text in the system's ANSI code page, the
// one of the launcher's messages and of the passwords it sends; a console
// uses the OEM one. Undone when the program exits.
void ShowAnsiTextOnConsole();

// Puts standard output in binary mode, so the CR LF line ends of a rendered
// script reach it unchanged.
void UseBinaryStdout();

}  // namespace morvane::admin
