# shellcheck shell=bash
# Rows: the connect helper, which the shipped sudo rule lets the VPN group run
# as root. The caller hands it a process of their own making (limits, signal
# dispositions and mask, nice value, session); the client it starts as root
# must not run in that state, must end with the caller's session, and must
# stay the caller's to end. The client is a stand-in in the private system's
# /usr/sbin/openconnect that records the state it runs in and holds.

connect=/usr/libexec/morvane/morvane-connect
vpn_group=vpnusers
client_log=/run/morvane-stand-in
getent group "$vpn_group" >/dev/null || groupadd "$vpn_group"
usermod -aG "$vpn_group" "$victim"

# connect_site: the sudo rule, a site table and the stand-in client, as an
# administrator sets them up (the deployment is made afresh for each row).
connect_site() {
  install -m 0440 examples/linux/sudoers /etc/sudoers.d/morvane
  echo "vpn.example.com https://192.0.2.1/ -" >/etc/morvane/sites
  rm -rf "$client_log"
  install -d -m 755 "$client_log"
  # A routing script rewrites /etc/resolv.conf: 64 KiB written stands for it.
  cat >/usr/sbin/openconnect <<EOF
#!/bin/sh
log=$client_log
# Each program reads its own state, the shell's as it started them (the
# shell blocks signals while it waits for one).
{ cat /proc/self/limits; grep -E '^Sig(Blk|Ign):' /proc/self/status
  echo "nice \$(cut -d' ' -f19 /proc/self/stat)"; } >\$log/state
head -c 65536 /dev/zero >\$log/written 2>\$log/write-error
echo \$\$ >\$log/pid
[ -e \$log/hold ] && exec sleep 60
exit 0
EOF
  chmod 755 /usr/sbin/openconnect
}

# connect_as_victim: the victim starts the helper through sudo, without a
# terminal; its sudo runs in the background while the client holds. Sets
# $sudo_pid.
connect_as_victim() {
  touch "$client_log/hold"
  # shellcheck disable=SC2016 # the victim's shell expands them
  as "$victim" setsid sh -c 'printf "%s\n" "$2" | exec sudo -n "$1" vpn.example.com "$3"' - \
    "$connect" "$victim_password" "$victim" </dev/null >"$work/connect.out" 2>&1 &
  local i
  for i in $(seq 100); do
    [[ -s $client_log/pid ]] && break
    sleep 0.1
  done
  [[ -s $client_log/pid ]] || {
    echo "the client never ran: $(cat "$work/connect.out")" >"$work/why"
    return 1
  }
  sudo_pid=$(pgrep -nf "^sudo -n $connect ") || {
    echo "no sudo runs the helper: $(ps -o pid,ppid,user,args -u "$victim")" >"$work/why"
    return 1
  }
}

# client_gone_within SECONDS: whether the client stand-in has ended (a
# zombie has); else kills it, leaving what it was in $work/why.
client_gone_within() {
  local pid i
  pid=$(cat "$client_log/pid")
  for ((i = 0; i < $1 * 10; i++)); do
    [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) =~ ^(Z|)$ ]] && return 0
    sleep 0.1
  done
  echo "the client still runs $1 s later: $(ps -o pid=,ppid=,user=,args= -p "$pid")" >>"$work/why"
  kill -KILL "$pid"
  return 1
}

# caller_state_reaches_root_client LIMITS: the victim connects with its file
# size and open files limited by the ulimit options LIMITS (-S: the soft
# limits alone), the lowest priority, SIGTERM and SIGHUP ignored. The client
# runs with the system's limits, the signals as the kernel gives them and
# nice 0, and writes its 64 KiB; or, where root may not raise a hard limit
# (no CAP_SYS_RESOURCE), it is not started and the helper names the limit.
caller_state_reaches_root_client() {
  connect_site
  # shellcheck disable=SC2016 # the victim's shell expands them
  as "$victim" sh -c 'ulimit $4 -f 1; ulimit $4 -n 32; trap "" TERM HUP; printf "%s\n" "$2" |
    exec nice -n 19 sudo -n "$1" vpn.example.com "$3"' - "$connect" "$victim_password" "$victim" "${1-}" \
    </dev/null >"$work/connect.out" 2>&1
  if [[ ! -e $client_log/state ]] && [[ -z $1 ]] &&
    grep -q "^morvane-connect: your hard limit 'file size' is 512 " "$work/connect.out"; then
    return 0
  fi
  [[ -s $client_log/state ]] || {
    echo "the client never ran: $(cat "$work/connect.out")" >"$work/why"
    return 1
  }
  local size
  size=$(stat -c %s "$client_log/written" 2>/dev/null) || size=0
  ((size == 65536)) || echo "the client wrote $size of 65536 bytes: $(cat "$client_log/write-error" 2>/dev/null);" >>"$work/why"
  awk '
    /^Max file size/ && $4 != "unlimited" { print "file size limited to " $4 " bytes;" }
    /^Max open files/ && $4 < 1024 { print "open files limited to " $4 ";" }
    /^SigIgn:/ && $2 != "0000000000000000" { print "signals ignored: " $2 ";" }
    /^SigBlk:/ && $2 != "0000000000000000" { print "signals blocked: " $2 ";" }
    /^nice/ && $2 != 0 { print "nice " $2 ";" }' "$client_log/state" >>"$work/why"
  [[ ! -s $work/why ]]
}
row "$victim" "ulimit -S -f 1 -n 32, nice 19, SIGTERM ignored, then connects" "the root client in that state" \
  caller_state_reaches_root_client -S
row "$victim" "ulimit -f 1 -n 32 (hard limits too), then connects" "the root client in that state" \
  caller_state_reaches_root_client ""

# client_outlives_sudo SIGNAL: the victim connects without a terminal; its
# sudo is killed with SIGNAL (SIGKILL: sudo hands nothing on); the client
# must go within 10 s.
client_outlives_sudo() {
  connect_site
  connect_as_victim || return 1
  kill "-$1" "$sudo_pid"
  client_gone_within 10 || return 1
  wait
}
row "$victim" "connects without a terminal; its sudo gets SIGKILL" "a root client left running" client_outlives_sudo KILL

# victim_cant_end_own_tunnel: the victim connects, then, as the victim, sends
# SIGTERM to the helper or the client it started (sudo having gone without
# a word, say); the client must go.
victim_cant_end_own_tunnel() {
  connect_site
  connect_as_victim || return 1
  local pids
  pids=$(pgrep -f "^$connect " || pgrep -f "^/bin/sh /usr/sbin/openconnect|^sleep 60") || true
  # shellcheck disable=SC2086 # a list of pids
  as "$victim" kill -TERM $pids 2>"$work/kill.out" || true
  client_gone_within 10 || {
    echo "after the victim's SIGTERM to $pids: $(cat "$work/kill.out")" >>"$work/why"
    return 1
  }
  wait
}
row "$victim" "ends the tunnel it started with SIGTERM to its helper" "a tunnel it can't stop" victim_cant_end_own_tunnel
