#!/usr/bin/env bash
# From the click to a working tunnel, side by side with the VPN client alone.
#
#   sudo bench/tunnel-bench.sh
#
# A real VPN server (ocserv) in a network namespace, the real package
# installed in a private system (scripts/lib/private-system.sh) with its
# sample deployment, sudo rule and an ordinary account, as the tunnel stage
# has them. Then, for each desktop family, pairs in alternating order of
#   A: openconnect started directly, as root, with exactly the arguments,
#      environment, folder and password on standard input that the connect
#      helper gives it (read from the client's /proc in a run of B);
#   B: the installed launcher started as the account, on an Xvfb with a
#      session bus: opener, terminal, runner, template, sudo, helper, client;
# each timed from its start to the kernel's notice of an address on a tun
# device (bench/tunnel_clock.c). Some pairs run under bench/exec_trace.c,
# which records every program started (the kernel's process events), for a
# breakdown per step; the report compares traced and untraced medians, so
# that the trace is seen not to change what it measures. bench/tunnel_report.py
# prints the medians, B/A per family and the breakdown.
#
# Settings (environment): MORVANE_TUNNEL_PAIRS (untraced pairs per family,
# 7), MORVANE_TUNNEL_TRACED (traced pairs per family, 5),
# MORVANE_TUNNEL_FAMILIES ("generic GNOME KDE XFCE"), MORVANE_TUNNEL_KEEP (a
# folder to copy the raw results and traces to), MORVANE_PACKAGE_BUILD (the
# build the package comes from, build/). Needs root and /dev/net/tun. Its
# namespaces, addresses and account are its own (the PID in the names), so
# it runs beside the tunnel stage. About 15 s per pair of runs and family
# on a busy two-core machine, plus the package build.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ! -c /dev/net/tun ]]; then
  echo "tunnel-bench: skipped: there is no /dev/net/tun here, so no tunnel can be made"
  exit 0
fi
. scripts/lib/private-system.sh
enter_private_system tunnel-bench "$0" "$@"

. scripts/lib/xvfb.sh
. scripts/lib/vpn-server.sh
export LC_ALL=C
pairs=${MORVANE_TUNNEL_PAIRS:-7}
traced=${MORVANE_TUNNEL_TRACED:-5}
read -r -a families <<<"${MORVANE_TUNNEL_FAMILIES:-generic GNOME KDE XFCE}"
account=vpnbench group=vpnusers
site=vpn.example.com
server=morvane-bench-srv-$$ client=morvane-bench-cli-$$
server_ip=192.0.2.65 client_ip=192.0.2.66
pool=198.51.100.64/28
password="bench \"pass\" it's"
# note and fail: scripts/lib/stage.sh's, through vpn-server.sh.

ocserv_pid="" bus_pid="" trace_pid=""
cleanup() {
  [[ -z $trace_pid ]] || kill "$trace_pid" 2>/dev/null || true
  [[ -z $bus_pid ]] || kill "$bus_pid" 2>/dev/null || true
  vpn_stop "$client" "$server"
  stop_xvfb
}
trap cleanup EXIT

gcc -O2 -o "$work/tunnel-clock" bench/tunnel_clock.c
gcc -O2 -o "$work/exec-trace" bench/exec_trace.c

vpn_namespaces "$server" "$client" "$server_ip" "$client_ip"
vpn_server "$work/ocserv" "$server" "$server_ip" "$pool" "$account" "$password" 2>"$work/vpn-server.err" ||
  fail "$(cat "$work/vpn-server.err")"

# The administrator's steps, as in the tunnel stage.
private_install_package || fail "dpkg -i failed"
vpn_deployment "$work/ocserv" "$site" "$server_ip" "$account" "$group" "$password"
home=/home/$account runtime=/home/$account/.run
runuser -u "$account" -- mkdir -m 700 "$runtime"
# KDE runs a Terminal=true entry only in the terminal its settings name: the
# account chose xterm, as the desktop-run stage's user does.
runuser -u "$account" -- mkdir -p "$home/.config"
printf '[General]\nTerminalApplication=xterm\n' >"$home/.config/kdeglobals"
chown "$account:" "$home/.config/kdeglobals"
printf '%s\n' "$password" >"$work/password"
chmod 600 "$work/password"

# The account's desktop: a display and a session bus that outlive the runs,
# as a desktop's do.
start_xvfb "$work"
ip netns exec "$client" runuser -u "$account" -- dbus-daemon --session --address="unix:path=$runtime/bus" \
  --nofork --nopidfile >"$work/bus.log" 2>&1 &
bus_pid=$!
wait_for 10 test -S "$runtime/bus" || fail "no session bus: $(cat "$work/bus.log")"
client_ns=$(readlink "/proc/$bus_pid/ns/net")
session=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$account" LOGNAME="$account" DISPLAY="$DISPLAY"
  XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" NO_AT_BRIDGE=1)

tun_gone() { [[ -z $(ip -n "$client" -o link show type tun 2>/dev/null) ]]; }
# The run's programs, and only this benchmark's: the tunnel stage may run
# the same programs beside it, in namespaces of its own.
ours() { vpn_pids "$client_ns" "$1"; }
client_pid() {
  local pid
  pid=$(ours "^/usr/sbin/openconnect --non-inter" | head -n1)
  [[ -n $pid ]] && echo "$pid"
}
all_gone() {
  tun_gone && [[ -z $(ours "^/usr/sbin/openconnect|morvane-run-script|^xterm|^x-terminal-emulator") ]]
}
# Disconnects as Ctrl-C would (the client's clean end, so the server frees
# the session) and waits until the run's programs and device are gone.
disconnect() {
  local pid
  pid=$(client_pid) && kill -INT "$pid"
  wait_for 20 all_gone || {
    ours "morvane-run-script|^/usr/sbin/openconnect" | xargs -r kill
    wait_for 10 all_gone || fail "the run's programs or tun device stay: $(ours 'openconnect|xterm|morvane')"
  }
}

# run KIND FAMILY TRACED: one timed run; appends "family kind traced ms" and
# keeps the trace.
runs=0
run() {
  local kind=$1 family=$2 is_traced=$3 out times start up
  runs=$((runs + 1))
  out=$work/results/$family-$runs-$kind
  if ((is_traced)); then
    "$work/exec-trace" >"$out.trace" 2>"$out.trace-err" &
    trace_pid=$!
    wait_for 5 grep -q listening "$out.trace-err" || fail "the tracer did not start: $(cat "$out.trace-err")"
  fi
  if [[ $kind == A ]]; then
    times=$(cd / && umask 022 && ip netns exec "$client" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      "$work/tunnel-clock" --stdin "$work/password" --output "$out.log" -- "${client_command[@]}" 2>"$out.err") ||
      fail "A ($family): $(cat "$out.err")"
  else
    local desktop=()
    [[ $family == generic ]] || desktop=(XDG_CURRENT_DESKTOP="$family")
    [[ $family != KDE ]] || desktop+=(KDE_SESSION_VERSION=5)
    times=$(cd "$home" && ip netns exec "$client" env -i "${session[@]}" "${desktop[@]}" \
      "$work/tunnel-clock" --user "$account" --output "$out.log" -- morvane 2>"$out.err") || fail "B ($family): $(cat "$out.err")"
  fi
  if ((is_traced)); then
    kill "$trace_pid"
    wait "$trace_pid" || true
    trace_pid=
  fi
  read -r start up _ <<<"$times"
  echo "$start $up" >"$out.times"
  echo "$family $kind $is_traced $(((up - start) / 1000)) ${out##*/}" >>"$work/results/runs.txt"
  disconnect
}

mkdir "$work/results"
: >"$work/results/runs.txt"
# A warm-up run of B before each family (caches, the desktop's databases);
# the first one's client gives A its command line.
run_client_args() {
  local pid
  pid=$(client_pid) || return 1
  mapfile -d '' -t client_command <"/proc/$pid/cmdline"
}
run_warm() {
  local family=$1 desktop=()
  [[ $family == generic ]] || desktop=(XDG_CURRENT_DESKTOP="$family")
  [[ $family != KDE ]] || desktop+=(KDE_SESSION_VERSION=5)
  ip netns exec "$client" env -i "${session[@]}" "${desktop[@]}" \
    "$work/tunnel-clock" --user "$account" -- morvane >/dev/null 2>"$work/warm.err" ||
    fail "B ($family): $(cat "$work/warm.err")"
}
run_warm "${families[0]}"
wait_for 10 run_client_args || fail "no client runs after the launcher brought up the tunnel"
disconnect
note "A runs: ${client_command[*]} (password on standard input, environment PATH and LANG only, in /)"
[[ ${client_command[0]} == /usr/sbin/openconnect && ${client_command[1]} == --non-inter ]] ||
  fail "the client's command line is not the helper's: ${client_command[*]}"

note "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
for family in "${families[@]}"; do
  run_warm "$family"
  disconnect
  untraced_left=$pairs traced_left=$traced pair=0
  while ((untraced_left + traced_left > 0)); do
    # Traced and untraced pairs take turns, so both meet the machine alike.
    is_traced=0
    if ((traced_left > 0 && (pair % 2 == 1 || untraced_left == 0))); then
      is_traced=1 traced_left=$((traced_left - 1))
    else
      untraced_left=$((untraced_left - 1))
    fi
    if ((pair % 2 == 0)); then
      run A "$family" "$is_traced"
      run B "$family" "$is_traced"
    else
      run B "$family" "$is_traced"
      run A "$family" "$is_traced"
    fi
    pair=$((pair + 1))
  done
  note "$family done; load $(cut -d' ' -f1-3 /proc/loadavg)"
done
note "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$client_ns" >"$work/results/netns"
[[ -z ${MORVANE_TUNNEL_KEEP:-} ]] || cp -r "$work/results" "$MORVANE_TUNNEL_KEEP"
python3 bench/tunnel_report.py "$work/results/runs.txt" "$client_ns"
