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
# shellcheck source=../../scripts/lib/wine.sh
. "$(dirname "$0")/../../scripts/lib/wine.sh"
wine_use_prefix "$MORVANE_WINEPREFIX"

# ctest starts several tests at once; one of them makes the prefix, the
# others wait. One server serves the whole suite instead of one per program.
setup() {
  wine_make_prefix
  wine_start_server
}

case "${1:-}" in
  --setup)
    setup
    ;;
  --stop)
    wine_stop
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
