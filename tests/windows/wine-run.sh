#!/usr/bin/env bash
# Runs a Windows program under Wine in the test suite's own Wine prefix.
#
#   wine-run.sh PROGRAM [ARGS...]   run it; exits with the program's exit code
#   wine-run.sh --setup             make the prefix if needed, start Wine's server
#   wine-run.sh --stop              end the server and every program in the prefix
#
# The prefix is $MORVANE_WINEPREFIX, or "wine-prefix" in the build folder (the
# nearest folder above the working folder that holds CMakeCache.txt). It is
# made on first use, so ctest's test listing and the tests share one prefix.
set -euo pipefail

if [[ -z "${MORVANE_WINEPREFIX:-}" ]]; then
  dir=$PWD
  while [[ "$dir" != / && ! -f "$dir/CMakeCache.txt" ]]; do dir=$(dirname "$dir"); done
  [[ -f "$dir/CMakeCache.txt" ]] || { echo "wine-run.sh: no build folder above $PWD" >&2; exit 2; }
  MORVANE_WINEPREFIX=$dir/wine-prefix
fi
export WINEPREFIX=$MORVANE_WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

setup() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  # ctest starts several tests at once; one of them sets up, the others wait.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -e "$WINEPREFIX/.morvane-ready" ]]; then
    rm -rf "$WINEPREFIX"
    # Wine's processes must not inherit the lock (fd 9) and keep it.
    wine wineboot -i </dev/null >/dev/null 2>&1 9>&-
    # Without a window manager every window close would otherwise stall 2 s.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
    touch "$WINEPREFIX/.morvane-ready"
  fi
  # One server for the whole suite instead of one per program. It fails when
  # a server runs already. Started here, away from any test's output pipe, the
  # server and Wine's own services (which start with the first program and
  # outlive it) can't keep ctest waiting for the pipe to close.
  if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
  exec 9>&-
}

case "${1:-}" in
  --setup)
    setup
    ;;
  --stop)
    if [[ -d "$WINEPREFIX" ]]; then wineserver -k 2>/dev/null || true; fi
    ;;
  "" | -*)
    echo "usage: wine-run.sh PROGRAM [ARGS...] | --setup | --stop" >&2
    exit 2
    ;;
  *)
    setup
    exec wine "$@" </dev/null
    ;;
esac
