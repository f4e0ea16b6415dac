#!/usr/bin/env bash
# Whole-process benchmark of the launcher, next to its references in the same
# run. Usage, from anywhere:
#
#   bench/run-bench.sh
#
# Builds a Release build (build-bench/), generates a 200 MB and a 20 MB
# template, and prints each measured ratio next to its target:
#  - the launcher on 200 MB against `cat T > OUT && sync OUT` and
#    `sed 's/$/\r/' T > OUT && sync OUT`, with hyperfine, all in one run
#    (with the 20 MB and four-line templates in the same run);
#  - the 200 MB / 20 MB time ratio (cost linear in size), also less each
#    command's four-line time (its fixed cost);
#  - peak memory (/usr/bin/time -v) on 20 MB and on 200 MB;
#  - the four-line success path against a minimal GTK program, and against
#    one whose window holds a labelled button like the launcher's: exec to
#    exit, and for the launcher also exec to its request to open the script
#    (bench/launch_clock.c runs them in turn and takes the times; the
#    request is stamped by the stand-in opener as it starts).
# "core" rows run the launcher core without its window (morvane_core_run).
# The opener is a stub on PATH; without a display, Xvfb is started. Takes
# about three minutes on two cores.
#
# Each table is timed in MORVANE_BENCH_ROUNDS (3) rounds, each one hyperfine
# invocation over all its commands in a rotated order; a ratio is taken
# within each round, and the median over the rounds is reported.
#
# Settings (environment): MORVANE_BENCH_RUNS (timed runs per command and
# round, 5; three times that for the four-line path),
# MORVANE_BENCH_LINES (lines of the large template, 4000000),
# MORVANE_BENCH_DIR (where the templates and scripts go; a real disk, not
# tmpfs, since flushing counts; /var/tmp), MORVANE_BENCH_BUILD (build folder,
# build-bench), MORVANE_BENCH_CRLF=1 (templates with CR LF line ends),
# MORVANE_BENCH_CORE_ONLY=1 (skip the window program).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVANE_BENCH_BUILD:-$root/build-bench}
runs=${MORVANE_BENCH_RUNS:-5}
rounds=${MORVANE_BENCH_ROUNDS:-3}
large_lines=${MORVANE_BENCH_LINES:-4000000}
small_lines=$((large_lines / 10))
core_only=${MORVANE_BENCH_CORE_ONLY:-0}

MORVANE_EXTRA=1 bash "$root/scripts/install-deps.sh"

echo "== building (Release) in $build"
# Warnings are the test build's business; a benchmark build must not stop on them.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVANE_WARNINGS_AS_ERRORS=OFF >/dev/null
targets=(morvane_core_run)
((core_only)) || targets+=(morvane)
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
core_exe=$build/bench/morvane_core_run
app_exe=$build/launcher/morvane

work=$(mktemp -d "${MORVANE_BENCH_DIR:-/var/tmp}/morvane-bench.XXXXXX")
# shellcheck source=../scripts/lib/xvfb.sh
. "$root/scripts/lib/xvfb.sh"
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

# The opener is stubbed: only the launcher's own work is timed. The stub is
# the clock of the start-up table, which notes when it was asked to open.
mkdir -p "$work/bin" "$work/out"
# Linked statically, so that the stand-in opener stamps the request as soon
# after its exec as it can: the time it takes to start is not the launcher's.
gcc -O2 -static -o "$work/launch-clock" "$root/bench/launch_clock.c"
ln -s ../launch-clock "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
export temp="$work/out"
# No accessibility bus: neither program should wait for one.
export NO_AT_BRIDGE=1

if ((!core_only)) && [[ -z ${DISPLAY:-} ]]; then
  start_xvfb "$work" 1280x1024x24
fi

if ((!core_only)); then
  echo "== building the minimal GTK programs"
  gtk_flags=$(pkg-config --cflags --libs gtk+-3.0)
  # shellcheck disable=SC2086
  gcc -O2 -o "$work/minimal-gtk" "$root/bench/minimal_gtk.c" $gtk_flags
  # shellcheck disable=SC2086
  gcc -O2 -DWITH_BUTTON -o "$work/minimal-gtk-button" "$root/bench/minimal_gtk.c" $gtk_flags
fi

# A deployment: the programs beside their settings files and the template.
scramble_key=$(sed -n 's/^MORVANE_SCRAMBLE_KEY:STRING=//p' "$build/CMakeCache.txt")
deploy() {  # folder, lines
  local dir=$1 lines=$2 eol=$'\n'
  [[ ${MORVANE_BENCH_CRLF:-0} == 1 ]] && eol=$'\r\n'
  mkdir -p "$dir"
  cp "$core_exe" "$dir/morvane-core"
  ((core_only)) || cp "$app_exe" "$dir/morvane"
  python3 - "$dir" "$(id -un)" "$scramble_key" <<'PY'
import sys
folder, user, key = sys.argv[1], sys.argv[2], int(sys.argv[3], 0)
password = bytes(b ^ key for b in b"s3cr%t-pa55")
ini = (b"[Options]\r\nFWsite=vpn-gw.example.com\r\nskript=template.txt\r\n"
       b"[user]\r\n" + user.encode() + b"=" + password + b"\r\n")
for name in ("morvane.ini", "morvane-core.ini"):
    with open(f"{folder}/{name}", "wb") as f:
        f.write(ini)
PY
  # Lines of 49 bytes; lines 2 and 4 hold the directives a deployment uses.
  awk -v n="$lines" -v eol="$eol" 'BEGIN {
    printf "@echo off%svpnclient connect %%s user %%s pwd %%s%srem%sset VPNCRED=%%1:s:%%0:s%s", eol, eol, eol, eol
    for (i = 4; i < n; i++) printf "echo step %08d of the generated logon script%s", i, eol
  }' >"$dir/template.txt"
}
echo "== generating templates in $work"
deploy "$work/four" 4
deploy "$work/small" "$small_lines"
deploy "$work/large" "$large_lines"
large_bytes=$(stat -c %s "$work/large/template.txt")
small_bytes=$(stat -c %s "$work/small/template.txt")
echo "   large: $large_lines lines, $large_bytes bytes; small: $small_lines lines, $small_bytes bytes"

# Prints hyperfine command pairs (name, command), rotated by $1 pairs, so
# that from round to round each command meets the machine in another state.
rotated() {
  local shift=$1
  shift
  local -a names=() cmds=()
  while (($#)); do
    names+=("$1")
    cmds+=("$2")
    shift 2
  done
  local n=${#names[@]} i j
  for ((i = 0; i < n; i++)); do
    j=$(((i + shift) % n))
    printf '%s\0%s\0' "${names[j]}" "${cmds[j]}"
  done
}

# Runs one hyperfine invocation per round over all the given command pairs;
# each round's ratios come from that round alone.
timed_rounds() {  # label, json prefix, hyperfine options..., --, pairs...
  local label=$1 prefix=$2
  shift 2
  local -a options=()
  while [[ $1 != -- ]]; do
    options+=("$1")
    shift
  done
  shift
  local round args=()
  for ((round = 1; round <= rounds; round++)); do
    echo "== timing $label, round $round of $rounds"
    args=()
    while IFS= read -r -d '' name && IFS= read -r -d '' cmd; do
      args+=(-n "$name" "$cmd")
    done < <(rotated "$((round - 1))" "$@")
    hyperfine --style basic "${options[@]}" --export-json "$work/$prefix-$round.json" "${args[@]}"
  done
}

# Each run starts with no output file and nothing left to flush. The
# four-line rows give each command's fixed cost, so that linearity can also
# be judged on the cost that grows with the template.
prepare="rm -f '$work/out/logon.cmd' '$work/out/ref.cmd'; sync"
copy_pairs=()
for size in large small four; do
  tpl="$work/$size/template.txt"
  ((core_only)) || copy_pairs+=("launcher $size" "$work/$size/morvane")
  copy_pairs+=("core $size" "$work/$size/morvane-core")
  copy_pairs+=("cat+sync $size" "cat '$tpl' > '$work/out/ref.cmd' && sync '$work/out/ref.cmd'")
  copy_pairs+=("sed+sync $size" "sed 's/\$/\\r/' '$tpl' > '$work/out/ref.cmd' && sync '$work/out/ref.cmd'")
done
timed_rounds "the copy ($runs runs each)" copy --warmup 1 --runs "$runs" --prepare "$prepare" -- "${copy_pairs[@]}"
# The output must be what the launcher promises, or its times mean nothing.
user=$(id -un)
tr -d '\r' <"$work/small/template.txt" | sed 's/$/\r/' |
  sed "2s/.*/vpnclient connect vpn-gw.example.com user $user pwd s3cr%t-pa55\r/; 4s/.*/set VPNCRED=$user:s3cr%t-pa55\r/" \
    >"$work/expected.cmd"
for exe in morvane-core morvane; do
  [[ $exe == morvane ]] && ((core_only)) && continue
  rm -f "$work/out/logon.cmd"
  "$work/small/$exe"
  cmp "$work/expected.cmd" "$work/out/logon.cmd" || { echo "$exe: wrong logon script" >&2; exit 1; }
done

echo "== peak memory (/usr/bin/time -v, 3 runs each)"
: >"$work/rss.txt"
for who in core launcher; do
  [[ $who == launcher ]] && ((core_only)) && continue
  exe=morvane-core
  [[ $who == launcher ]] && exe=morvane
  for size in small large; do
    for _ in 1 2 3; do
      /usr/bin/time -v "$work/$size/$exe" 2>"$work/time.txt" >/dev/null
      kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
      echo "$who $size $kib" >>"$work/rss.txt"
    done
  done
done

# The four-line success path: each round one launch_clock invocation over
# all the programs, one run of each in turn, in an order rotated from round
# to round; "@" marks the programs that ask to open their script.
start_pairs=()
if ((!core_only)); then
  start_pairs+=("launcher" "@$work/four/morvane" "minimal GTK" "$work/minimal-gtk")
  start_pairs+=("minimal GTK + button" "$work/minimal-gtk-button")
fi
start_pairs+=("core" "@$work/four/morvane-core")
for ((round = 1; round <= rounds; round++)); do
  echo "== timing the four-line success path ($((runs * 3)) runs each), round $round of $rounds"
  args=()
  while IFS= read -r -d '' name && IFS= read -r -d '' cmd; do
    args+=("$name" "$cmd")
  done < <(rotated "$((round - 1))" "${start_pairs[@]}")
  MORVANE_BENCH_STAMP=$work/opened "$work/launch-clock" "$work/start-$round.json" "$((runs * 3))" 3 "${args[@]}"
done

echo
python3 "$root/bench/report.py" --rss "$work/rss.txt" --sizes "$large_bytes" "$small_bytes" \
  --copy "$work"/copy-*.json --start "$work"/start-*.json
