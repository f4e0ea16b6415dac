/* The Windows counterpart of launch_clock.c, for the Windows program under
 * Wine: times it from CreateProcess to its exit and to its request to open
 * the logon script. Built by wine-start.sh with mingw-w64.
 *
 *   launch_clock_win32 OUT.txt RUNS WARMUP COMMAND-LINE
 *   launch_clock_win32 --stamp
 *
 * The second form stamps the request: the logon script's first line runs it,
 * and it writes the performance counter to the file named by
 * MORVANE_BENCH_STAMP. OUT.txt gets one line per timed run: the
 * milliseconds to exit and to the request (-1 when none came within five
 * seconds). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static double ms(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return (double)ticks * 1000.0 / (double)frequency.QuadPart;
}

static LONGLONG now(void) {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

static LONGLONG read_stamp(const char *path) {
  long long t = -1;
  FILE *f = fopen(path, "r");
  if (f == NULL) return -1;
  if (fscanf(f, "%lld", &t) != 1) t = -1;
  fclose(f);
  return t;
}

/* cmd.exe holds the logon script open while it runs it, and the next run
 * could not replace it meanwhile: waits, untimed, until it is let go. */
static void wait_for_script(void) {
  char script[MAX_PATH];
  DWORD size = GetEnvironmentVariableA("temp", script, MAX_PATH - 12);
  if (size == 0 || size >= MAX_PATH - 12) return;
  strcat(script, "\\logon.cmd");
  for (int tries = 0; tries < 1000; tries++) {
    HANDLE file = CreateFileA(script, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return;
    }
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
    Sleep(10);
  }
}

int main(int argc, char **argv) {
  const char *stamp_path = getenv("MORVANE_BENCH_STAMP");
  if (stamp_path == NULL || *stamp_path == '\0') {
    fprintf(stderr, "MORVANE_BENCH_STAMP is not set\n");
    return 2;
  }
  if (argc >= 2 && strcmp(argv[1], "--stamp") == 0) {
    LONGLONG t = now();
    FILE *f = fopen(stamp_path, "w");
    if (f == NULL) return 1;
    fprintf(f, "%lld\n", (long long)t);
    return fclose(f) == 0 ? 0 : 1;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: %s OUT.txt RUNS WARMUP COMMAND-LINE\n", argv[0]);
    return 2;
  }
  FILE *out = fopen(argv[1], "w");
  if (out == NULL) return 1;
  int runs = atoi(argv[2]), warmup = atoi(argv[3]);
  /* Only the launcher and cmd.exe make a request; other programs are timed to their exit alone. */
  int expect_request = strstr(argv[4], "morvane") != NULL || strstr(argv[4], "cmd") != NULL;
  for (int pass = 0; pass < warmup + runs; pass++) {
    DeleteFileA(stamp_path);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    LONGLONG start = now();
    if (!CreateProcessA(NULL, argv[4], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
      fprintf(stderr, "%s: error %lu\n", argv[4], GetLastError());
      return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    LONGLONG end = now();
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (code != 0) {
      fprintf(stderr, "%s: exit code %lu\n", argv[4], code);
      return 1;
    }
    LONGLONG opened = read_stamp(stamp_path);
    for (int tries = 0; opened < 0 && expect_request && tries < 5000; tries++) {
      Sleep(1);
      opened = read_stamp(stamp_path);
    }
    wait_for_script();
    if (pass >= warmup) fprintf(out, "%.3f %.3f\n", ms(end - start), opened < 0 ? -1.0 : ms(opened - start));
  }
  return fclose(out) == 0 ? 0 : 1;
}
