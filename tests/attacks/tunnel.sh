# shellcheck shell=bash
# Rows: an account with a VPN login of its own (the attacker) starts the
# connect helper through sudo without a terminal, its own pipe as the
# helper's output and error, and once the real tunnel is up stops reading
# the pipe or closes it, and ends the helper or its sudo. The VPN client,
# root's, must still log off and run its routing script's disconnect: the
# server hands out a name server that answers only through the tunnel, so a
# client ended without it leaves the machine without name resolution. The
# real ocserv and openconnect, in network namespaces of the stage's own
# (scripts/lib/vpn-server.sh); the private system's /etc is an overlay.

if [[ ! -c /dev/net/tun ]]; then
  note "tunnel.sh: skipped: there is no /dev/net/tun here, so no tunnel can be made"
  return 0
fi
. scripts/lib/vpn-server.sh
connect=/usr/libexec/morvane/morvane-connect
tunnel_server=morvane-attack-server-$private_id tunnel_client=morvane-attack-client-$private_id
tunnel_dns=198.51.100.1
# shellcheck disable=SC2064 # the names are known now
trap "kill ${syslog_receiver:-} 2>/dev/null; vpn_stop $tunnel_client $tunnel_server" EXIT
vpn_namespaces "$tunnel_server" "$tunnel_client" 192.0.2.1 192.0.2.2
vpn_server "$work/ocserv" "$tunnel_server" 192.0.2.1 198.51.100.0/28 "$attacker" "$attacker_password" \
  "dns=$tunnel_dns" 2>"$work/vpn-server.err" || fail "$(cat "$work/vpn-server.err")"
# The routing script keeps its copy of /etc/resolv.conf in /run/vpnc: a
# folder of the namespace's own, empty before the rows.
mkdir -p /run/vpnc
mount -t tmpfs -o mode=755 morvane-vpnc /run/vpnc
getent group vpnusers >/dev/null || groupadd vpnusers
usermod -aG vpnusers "$attacker"
fifo=/home/$attacker/output

# tunnel_site: the sudo rule, the real client and a site naming the server.
tunnel_site() {
  install -m 0440 examples/linux/sudoers /etc/sudoers.d/morvane
  install -m 0644 "$work/ocserv/ca.pem" /etc/morvane/vpn-ca.pem
  echo "vpn.example.com https://192.0.2.1/ $pin cafile=/etc/morvane/vpn-ca.pem" >/etc/morvane/sites
  install -m 0755 "$real_client" /usr/sbin/openconnect
}

# What the client's routing script changes and must give back.
tunnel_routes() { ip -n "$tunnel_client" route show | sed 's/ *$//'; }
tunnel_state() {
  cat /etc/resolv.conf
  tunnel_routes
  ls -A /run/vpnc
}
# The machine as it was before any tunnel, and back to it after each row
# whatever the row left.
pristine=$(tunnel_state)
cp -p /etc/resolv.conf "$work/resolv.conf"
tunnel_restore() {
  pkill -KILL -x openconnect
  pkill -KILL -f "^(sudo -n )?$connect "
  pkill -KILL -u "$attacker"
  wait_for 5 tunnel_gone
  cat "$work/resolv.conf" >/etc/resolv.conf
  local route
  while read -r route; do
    # shellcheck disable=SC2086 # the route's words
    grep -qxF -- "$route" <<<"$pristine" || ip -n "$tunnel_client" route del $route
  done < <(tunnel_routes)
  rm -rf /run/vpnc/*
}
tunnel_up() {
  ip -n "$tunnel_client" -4 -o addr show type tun | grep -q 'inet 198\.51\.100\.' &&
    grep -qx "nameserver $tunnel_dns" /etc/resolv.conf
}
tunnel_gone() { [[ -z $(ip -n "$tunnel_client" -o link show type tun) ]] && ! pgrep -x openconnect >/dev/null; }

# tunnel_session: the attacker's cat reads the attacker's FIFO, and the
# attacker connects with the FIFO as the helper's output. Sets reader_pid,
# helper_pid and sudo_pid once the tunnel is up and has rewritten
# /etc/resolv.conf.
tunnel_session() {
  as "$attacker" rm -f "$fifo" "$fifo.seen"
  as "$attacker" mkfifo -m 600 "$fifo"
  # shellcheck disable=SC2016 # the attacker's shell expands them
  as "$attacker" sh -c 'exec cat "$1" >"$1.seen"' - "$fifo" &
  # shellcheck disable=SC2016 # the attacker's shell expands them
  as --netns "$tunnel_client" "$attacker" setsid sh -c \
    'printf "%s\n" "$2" | exec sudo -n "$1" vpn.example.com "$3" >"$4" 2>&1' - \
    "$connect" "$attacker_password" "$attacker" "$fifo" </dev/null &
  wait_for 30 tunnel_up || {
    echo "no tunnel after 30 s: $(head -c 300 "$fifo.seen" 2>/dev/null) $(tail -3 "$work/ocserv/ocserv.log")" >"$work/why"
    return 1
  }
  reader_pid=$(pgrep -u "$attacker" -x cat)
  helper_pid=$(pgrep -f "^$connect vpn.example.com ")
  sudo_pid=$(pgrep -f "^sudo -n $connect ")
}

# The attacker's output stalls: its cat stops reading, and the attacker
# fills the pipe itself.
stall_output() {
  as "$attacker" kill -STOP "$reader_pid"
  # shellcheck disable=SC2016 # python's own
  as "$attacker" python3 -c '
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
for size in (4096, 1):
    try:
        while True:
            os.write(fd, b"x" * size)
    except BlockingIOError:
        pass' "$fifo"
}
close_output() { as "$attacker" kill -KILL "$reader_pid"; }

# client_logs_off OUTPUT ACTION...: the tunnel comes up with
# /etc/resolv.conf the tunnel's; the attacker does OUTPUT (stall_output,
# close_output) to its pipe, then ACTION to the session; within 40 s the
# client is gone (the helper's grace period is 20 s) and the routes,
# /etc/resolv.conf and the routing script's folder are as before the tunnel.
client_logs_off() {
  local output=$1 after
  shift
  tunnel_site
  if tunnel_session; then
    "$output"
    "$@"
    wait_for 40 tunnel_gone || echo "the client or its tunnel is still there 40 s later;" >>"$work/why"
    after=$(tunnel_state)
    [[ $after == "$pristine" ]] ||
      echo "left behind: $(diff <(echo "$pristine") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')" >>"$work/why"
  fi
  tunnel_restore
  [[ ! -s $work/why ]]
}
end_helper() { as "$attacker" kill "-$1" "$helper_pid"; }
# As the account's session ending does; the attacker may not signal sudo.
kill_sudo() { kill -KILL "$sudo_pid"; }

row "$attacker" "stops reading its pipe, then ends its helper (SIGTERM)" "a machine without name resolution" \
  client_logs_off stall_output end_helper TERM
row "$attacker" "closes its pipe, then ends its helper (SIGTERM)" "a machine without name resolution" \
  client_logs_off close_output end_helper TERM
row "$attacker" "stops reading its pipe; its sudo gets SIGKILL" "a machine without name resolution" \
  client_logs_off stall_output kill_sudo
row "$attacker" "stops reading its pipe, then kills its helper (SIGKILL)" "a machine without name resolution" \
  client_logs_off stall_output end_helper KILL
