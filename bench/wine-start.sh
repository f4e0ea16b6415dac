#!/usr/bin/env bash
# The Windows program's start under Wine, next to the Linux program's in the
# same run: exec to the request to open the logon script, and exec to exit,
# on a four-line template. Usage, from anywhere:
#
#   bench/wine-start.sh
#
# Builds the 64-bit Windows program (build-win64/, as the Windows stages
# do), the Linux benchmark build (build-bench/), and the two clocks
# (bench/launch_clock*.c). In a Wine prefix of its own
# (build-win64/wine-prefix-bench) the shell runs the logon script with
# cmd.exe, as Windows does, and the script's first line runs the Windows
# clock, which stamps the request: so the Windows figure includes cmd.exe's
# start, which the script also times alone ("cmd.exe alone"). Each run starts
# from CreateProcess inside Wine, so Wine's own start is not counted. Runs MORVANE_BENCH_ROUNDS (3) rounds of MORVANE_BENCH_RUNS
# (15) runs of each; prints medians over all runs, in milliseconds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${MORVANE_BENCH_ROUNDS:-3}
runs=${MORVANE_BENCH_RUNS:-15}
win_build=$root/build-win64
linux_build=$root/build-bench

MORVANE_WINDOWS=1 bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake" \
  -DMORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$win_build" -j2 --target morvane >/dev/null
cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DMORVANE_WARNINGS_AS_ERRORS=OFF >/dev/null
cmake --build "$linux_build" -j2 --target morvane >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-wine-start.XXXXXX")
# shellcheck source=../scripts/lib/xvfb.sh
. "$root/scripts/lib/xvfb.sh"
export MORVANE_WINEPREFIX=$win_build/wine-prefix-bench
cleanup() {
  WINEPREFIX=$MORVANE_WINEPREFIX wineserver -k 2>/dev/null || true
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"
unset WAYLAND_DISPLAY
export NO_AT_BRIDGE=1 LC_ALL=C.UTF-8

x86_64-w64-mingw32-gcc -O2 -o "$work/clock.exe" "$root/bench/launch_clock_win32.c"
# What any Windows program costs under Wine before its own code runs.
printf 'int main(void) { return 0; }\n' >"$work/empty.c"
x86_64-w64-mingw32-gcc -O2 -mwindows -o "$work/empty.exe" "$work/empty.c"
gcc -O2 -o "$work/launch-clock" "$root/bench/launch_clock.c"
gcc -O2 -o "$work/minimal-gtk" "$root/bench/minimal_gtk.c" $(pkg-config --cflags --libs gtk+-3.0)
mkdir -p "$work/bin" "$work/win" "$work/linux" "$work/out"
ln -s ../launch-clock "$work/bin/xdg-open"

# Both deployments: the program beside its settings and a four-line template.
key=$(sed -n 's/^MORVANE_SCRAMBLE_KEY:STRING=//p' "$linux_build/CMakeCache.txt")
cp "$win_build/launcher/morvane.exe" "$work/win/"
cp "$linux_build/launcher/morvane" "$work/linux/"
bash "$root/tests/windows/wine-run.sh" --setup
win_user=$(WINEPREFIX=$MORVANE_WINEPREFIX WINEDEBUG=-all wine cmd /c echo %USERNAME% 2>/dev/null | tr -d '\r')
winpath() { WINEPREFIX=$MORVANE_WINEPREFIX winepath -w "$1" 2>/dev/null; }
clock_win=$(winpath "$work/clock.exe")
python3 - "$key" "$win_user" "$(id -un)" "$work" "$clock_win" <<'PY'
import sys
key, win_user, linux_user, work, clock = int(sys.argv[1], 0), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
password = bytes(b ^ key for b in b"s3cr%t-pa55")
for folder, user in (("win", win_user), ("linux", linux_user)):
    with open(f"{work}/{folder}/morvane.ini", "wb") as f:
        f.write(b"[Options]\r\nFWsite=vpn-gw.example.com\r\nskript=template.txt\r\n[user]\r\n" +
                user.encode() + b"=" + password + b"\r\n")
    with open(f"{work}/{folder}/template.txt", "wb") as f:
        first = b'@"' + clock.encode() + b'" --stamp' if folder == "win" else b"@echo off"
        f.write(first + b"\r\nrem vpnclient connect %s user %s pwd %s\r\nrem\r\nrem VPNCRED=%1:s:%0:s\r\n")
    with open(f"{work}/cmd-alone.cmd", "wb") as f:
        f.write(b'@"' + clock.encode() + b'" --stamp\r\n')
PY

for ((round = 1; round <= rounds; round++)); do
  echo "== round $round of $rounds"
  PATH=$work/bin:$PATH temp=$work/out MORVANE_BENCH_STAMP=$work/linux-opened \
    "$work/launch-clock" "$work/linux-$round.json" "$runs" 3 launcher "@$work/linux/morvane" "minimal GTK" \
    "$work/minimal-gtk"
  for what in win cmd empty; do
    command="\"$(winpath "$work/win/morvane.exe")\""
    [[ $what == cmd ]] && command="cmd.exe /c \"$(winpath "$work/cmd-alone.cmd")\""
    [[ $what == empty ]] && command="\"$(winpath "$work/empty.exe")\""
    MORVANE_BENCH_STAMP=$(winpath "$work/win-opened") bash "$root/tests/windows/wine-run.sh" "$work/clock.exe" \
      "$(winpath "$work/$what-$round.txt")" "$runs" 3 "$command"
  done
done

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
linux = {"launcher": [], "launcher open": [], "minimal GTK": []}
win = {"exit": [], "open": []}
cmd = []
empty = []
for r in range(1, rounds + 1):
    for result in json.load(open(f"{work}/linux-{r}.json"))["results"]:
        linux[result["command"]] += result["times"]
        if result["open_times"]:
            linux[result["command"] + " open"] += result["open_times"]
    for line in open(f"{work}/win-{r}.txt"):
        exit_ms, open_ms = map(float, line.split())
        win["exit"].append(exit_ms)
        if open_ms >= 0:
            win["open"].append(open_ms)
    cmd += [float(line.split()[1]) for line in open(f"{work}/cmd-{r}.txt") if float(line.split()[1]) >= 0]
    empty += [float(line.split()[0]) for line in open(f"{work}/empty-{r}.txt")]
med = lambda values: statistics.median(values) if values else float("nan")
print(f"Medians over {rounds} rounds of the runs, ms (runs with a request / runs):")
print(f"  Windows program under Wine: exec -> open request {med(win['open']):7.1f} "
      f"({len(win['open'])}/{len(win['exit'])}), exec -> exit {med(win['exit']):7.1f}")
print(f"  cmd.exe alone, started to run a script that stamps: exec -> stamp {med(cmd):7.1f}")
print(f"  an empty Windows program under Wine: exec -> exit {med(empty):7.1f}")
print(f"  Linux program (GTK):        exec -> open request {med([t * 1000 for t in linux['launcher open']]):7.1f}, "
      f"exec -> exit {med([t * 1000 for t in linux['launcher']]):7.1f}")
print(f"  minimal GTK program:        exec -> exit {med([t * 1000 for t in linux['minimal GTK']]):7.1f}")
PY
