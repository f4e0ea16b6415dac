#!/usr/bin/env bash
# Runs the end-to-end suite of the Windows program under Wine, on an Xvfb of
# its own and with a Wine server of its own; stops both again.
#   run_e2e.sh BUILD [GoogleTest options...]
# BUILD is a 64-bit Windows build folder with morvane.exe and morvane_launcher_e2e.
# The Wine prefix is BUILD/wine-prefix-e2e, made on first use.
set -euo pipefail
build=$(cd "$1" && pwd)
# shellcheck source=../../../scripts/lib/xvfb.sh
. "$(dirname "$0")/../../../scripts/lib/xvfb.sh"
# shellcheck source=../../../scripts/lib/wine.sh
. "$(dirname "$0")/../../../scripts/lib/wine.sh"
shift
program=$build/launcher/morvane.exe
suite=$build/tests/windows/e2e/morvane_launcher_e2e.exe
for file in "$program" "$suite"; do
  [[ -f $file ]] || { echo "run_e2e.sh: $file is missing" >&2; exit 2; }
done

wine_use_prefix "$build/wine-prefix-e2e"
unset WAYLAND_DISPLAY
# Wine's ANSI code page follows the locale: the C locale gives Windows-1252,
# the users' code page, with UTF-8 file names on the Linux side.
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-wine-e2e.XXXXXX")
server_started=
cleanup() {
  # Ends every program of the prefix too: the scripts' command windows.
  if [[ -n $server_started ]]; then wine_stop; fi
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT

start_xvfb "$work"

server_started=1
wine_make_prefix
# One server for the whole suite; the programs' output goes to the log only
# through wine's own standard streams, so nothing keeps a pipe open.
wine_start_server

set +e
wine "$suite" "$(winepath -w "$program")" "$@" </dev/null
status=$?
set -e
exit "$status"
