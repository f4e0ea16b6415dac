#pragma once

#include <windows.h>

#include <optional>

#include "core/trusted/handle_win32.h"
#include "core/trusted/text.h"

namespace morvane::service {

// An instance of the service's pipe `name`: message mode, overlapped I/O,
// remote clients refused, `instances` at most, `security` (the first
// instance's is the pipe's); the first also with FILE_FLAG_FIRST_PIPE_INSTANCE.
// Invalid on failure, GetLastError telling why.
Handle MakePipeInstance(const wchar_t* name, SECURITY_ATTRIBUTES& security, DWORD instances, bool first);

// Who holds the pipe `name` now, for the event log: "process 4711
// (C:\Users\mallory\squat.exe, session 2)", or why the holder can't be
// named; nullopt when no process holds it. Connects as a client that lets
// the holder learn nothing of this process (anonymous), sends nothing.
std::optional<Text> PipeNameHolder(const wchar_t* name);

// The first instance of the pipe `name`, made with `security` and
// FILE_FLAG_FIRST_PIPE_INSTANCE, as PipeServer makes its instances
// (`instances` at most). While another process holds the name, it says so
// in the event log, naming that process, and tries again after 1 s, 2 s,
// 4 s, ... up to every 30 s, until the name is free or `stop` is signalled
// (then an invalid handle). Throws Exception when the pipe can't be made for
// another reason.
Handle TakePipeName(const wchar_t* name, SECURITY_ATTRIBUTES& security, DWORD instances, HANDLE stop);

}  // namespace morvane::service
