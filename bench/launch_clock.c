/* Times programs from exec to exit and, for those that ask the desktop to
 * open a document, from exec to that request. Built by run-bench.sh with
 * gcc, not by CMake.
 *
 *   launch_clock OUT.json RUNS WARMUP NAME COMMAND [NAME COMMAND ...]
 *
 * Runs the commands in turn, one run of each per pass (WARMUP passes
 * untimed, then RUNS timed), so that each meets the machine in the same
 * state as its neighbours; each COMMAND is a program path run without a
 * shell or arguments, and one written @PATH is expected to make a request
 * (it fails when none comes within a second). Writes hyperfine's JSON layout ("results", each with
 * "command" and "times" in seconds) with "open_times" beside "times" for the
 * runs that made a request.
 *
 * The request is stamped by this same program run as the opener: a link
 * named xdg-open on PATH runs it, and it writes the monotonic clock to the
 * file named by MORVANE_BENCH_STAMP (when that is set) and exits 0. The
 * stamp is taken when the opener starts, so exec -> request includes the
 * opener's own exec, about half a millisecond. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int stamp(void) {
  long long t = now_ns();
  const char *path = getenv("MORVANE_BENCH_STAMP");
  if (path == NULL || *path == '\0') return 0;
  FILE *f = fopen(path, "w");
  if (f == NULL) return 1;
  fprintf(f, "%lld\n", t);
  return fclose(f) == 0 ? 0 : 1;
}

static long long read_stamp(const char *path) {
  long long t = -1;
  FILE *f = fopen(path, "r");
  if (f == NULL) return -1;
  if (fscanf(f, "%lld", &t) != 1) t = -1;
  fclose(f);
  return t;
}

int main(int argc, char **argv) {
  const char *self = strrchr(argv[0], '/');
  if (strcmp(self != NULL ? self + 1 : argv[0], "xdg-open") == 0) return stamp();
  if (argc < 6 || (argc - 4) % 2 != 0) {
    fprintf(stderr, "usage: %s OUT.json RUNS WARMUP NAME COMMAND [NAME COMMAND ...]\n", argv[0]);
    return 2;
  }
  const char *out_path = argv[1];
  int runs = atoi(argv[2]), warmup = atoi(argv[3]);
  int n = (argc - 4) / 2;
  const char *stamp_path = getenv("MORVANE_BENCH_STAMP");
  if (stamp_path == NULL || *stamp_path == '\0') {
    fprintf(stderr, "%s: MORVANE_BENCH_STAMP is not set\n", argv[0]);
    return 2;
  }
  double *exits = calloc((size_t)(n * runs), sizeof *exits);
  double *opens = calloc((size_t)(n * runs), sizeof *opens);
  if (exits == NULL || opens == NULL) return 2;
  for (int pass = 0; pass < warmup + runs; pass++) {
    for (int c = 0; c < n; c++) {
      char *cmd = argv[5 + 2 * c];
      int opens_document = cmd[0] == '@';
      if (opens_document) cmd++;
      char *args[] = {cmd, NULL};
      unlink(stamp_path);
      pid_t pid;
      long long start = now_ns();
      int error = posix_spawn(&pid, cmd, NULL, NULL, args, environ);
      if (error != 0) {
        fprintf(stderr, "%s: %s\n", cmd, strerror(error));
        return 1;
      }
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      long long end = now_ns();
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: failed (status %d)\n", cmd, status);
        return 1;
      }
      /* The opener is not waited for: its stamp may come a moment later. */
      long long opened = read_stamp(stamp_path);
      for (int tries = 0; opened < 0 && opens_document && tries < 1000; tries++) {
        usleep(1000);
        opened = read_stamp(stamp_path);
      }
      if (opens_document && opened < 0) {
        fprintf(stderr, "%s: no request to open a document\n", cmd);
        return 1;
      }
      if (pass < warmup) continue;
      exits[c * runs + pass - warmup] = (double)(end - start) / 1e9;
      opens[c * runs + pass - warmup] = opened < 0 ? -1 : (double)(opened - start) / 1e9;
    }
  }
  FILE *out = fopen(out_path, "w");
  if (out == NULL) {
    perror(out_path);
    return 1;
  }
  fprintf(out, "{\"results\": [");
  for (int c = 0; c < n; c++) {
    fprintf(out, "%s\n {\"command\": \"%s\", \"times\": [", c ? "," : "", argv[4 + 2 * c]);
    for (int r = 0; r < runs; r++) fprintf(out, "%s%.6f", r ? ", " : "", exits[c * runs + r]);
    fprintf(out, "], \"open_times\": [");
    int first = 1;
    for (int r = 0; r < runs; r++) {
      if (opens[c * runs + r] < 0) continue;
      fprintf(out, "%s%.6f", first ? "" : ", ", opens[c * runs + r]);
      first = 0;
    }
    fprintf(out, "]}");
  }
  fprintf(out, "\n]}\n");
  return fclose(out) == 0 ? 0 : 1;
}
